// The real program with its own page on Xvfb: the user's mouse (the Xvfb
// pointer device) clicks Start in the auto-clicker panel, confirms the
// fast-interval warning, and later clicks Stop. Where the buttons are comes
// from a test script added to the page (testing builds only), which reports the
// centres of the controls and the live count through __testReport.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "x11_harness.h"
#include "xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

constexpr char kTitle[] = "Pulsewright (Free Version 1.0.1)";

// Reports whenever something it watches changes: the centres of Start, Stop and
// the warning's confirm button (-1 while hidden), the live count text and
// whether Start is enabled.
constexpr char kWatchScript[] = R"JS(
(function () {
  var last = '';
  function centre(id) {
    var el = document.getElementById(id);
    if (!el || el.offsetParent === null) return [-1, -1];
    var r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }
  function tick() {
    var start = document.getElementById('auto-start');
    if (start && !window.__scrolled) { start.scrollIntoView({ block: 'center' }); window.__scrolled = true; }
    var s = centre('auto-start'), t = centre('auto-stop'), ok = centre('modal-ok');
    var count = document.getElementById('auto-count');
    var line = 'start=' + s.join(',') + ' stop=' + t.join(',') + ' ok=' + ok.join(',') +
      ' startEnabled=' + (start && !start.disabled) + ' count=' + (count ? count.textContent : '') + '|';
    if (line !== last) { last = line; window.__testReport(line); }
  }
  setInterval(tick, 30);
})();
)JS";

struct Point {
  int x = -1, y = -1;
};

// The fields of the last line the script reported.
struct View {
  Point start, stop, ok;
  bool startEnabled = false;
  std::string count;
};

View LastView(const std::string& report) {
  View v;
  const auto end = report.rfind('|');
  if (end == std::string::npos) return v;
  const auto begin = report.rfind("start=", end);
  const std::string line = report.substr(begin, end - begin);
  std::smatch m;
  static const std::regex re(
      R"(start=(-?\d+),(-?\d+) stop=(-?\d+),(-?\d+) ok=(-?\d+),(-?\d+) startEnabled=(\w+) count=(.*))");
  if (!std::regex_match(line, m, re)) return v;
  v.start = {std::stoi(m[1]), std::stoi(m[2])};
  v.stop = {std::stoi(m[3]), std::stoi(m[4])};
  v.ok = {std::stoi(m[5]), std::stoi(m[6])};
  v.startEnabled = m[7] == "true";
  v.count = m[8];
  return v;
}

// The viewable window with that title among the children of `under` (the root by default) and,
// under a window manager, inside their frames.
Window FindByTitle(Display* d, const std::string& title, Window under = 0, int depth = 0) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!under) under = DefaultRootWindow(d);
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XQueryTree(d, under, &root, &parent, &kids, &n) && kids) {
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, kids[i], name, 0, 1024, False, utf8, &type, &format, &count, &after,
                             &data) == Success &&
          data && std::string(reinterpret_cast<char*>(data), count) == title) {
        found = kids[i];
      }
      if (data) XFree(data);
      if (!found && depth < 2) found = FindByTitle(d, title, kids[i], depth + 1);
    }
    XFree(kids);
  }
  return found;
}

struct RealPage : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // The harness's input and listener open the display named here.
    setenv("DISPLAY", x.display().c_str(), 1);
    display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    report = data.path() + "/report.txt";
    script = data.path() + "/watch.js";
    WriteFile(script, kWatchScript);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  std::vector<std::string> Env() const {
    std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
    env.insert(env.end(),
               {"XDG_DATA_HOME=" + data.path() + "/share", "PULSEWRIGHT_TEST_REPORT=" + report,
                "PULSEWRIGHT_TEST_PAGE_SCRIPT=" + script});
    return env;
  }
  std::string StatusText() const { return ReadFile(data.path() + "/Pulsewright/status.txt"); }
  View Seen() const { return LastView(ReadFile(report)); }
  // True once the script has reported nothing new for a while.
  bool Settled() {
    std::string before = ReadFile(report);
    auto since = std::chrono::steady_clock::now();
    return WaitFor(
        [&] {
          const std::string now = ReadFile(report);
          if (now != before) {
            before = now;
            since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400);
        },
        10000);
  }
  // Page coordinates to the screen: the web view fills the window's client
  // area.
  void ClickAt(PhysicalInput& hand, Window w, Point p) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), p.x, p.y, &rx, &ry, &child);
    hand.MoveTo(rx, ry);
    hand.Click(1);
  }

  Xvfb x;
  Display* display = nullptr;
  TempDir data, runtime;
  std::string report, script;
};

TEST_F(RealPage, StartInTheAutoClickerPanelClicksUntilStop) {
  PhysicalInput hand;
  ASSERT_TRUE(hand.ok()) << "no Xvfb mouse";
  RawListener raw;
  Process prog({PW_EXECUTABLE}, Env());
  Window main = 0;
  ASSERT_TRUE(WaitFor([&] { return (main = FindByTitle(display, kTitle)) != 0; }, 15000));
  // The page has read its settings and the status once it writes status.txt.
  ASSERT_TRUE(WaitFor([&] { return !StatusText().empty() && Seen().start.x >= 0; }, 15000))
      << ReadFile(report);
  ASSERT_NE(StatusText().find("\"autoClicking\":false"), std::string::npos) << StatusText();
  // The layout settles once the settings, the profiles and the first status are
  // shown.
  ASSERT_TRUE(Settled());
  // A bare spot of the root window, where the clicker's clicks land harmlessly.
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(display, main, &wa));
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(display, main, DefaultRootWindow(display), 0, 0, &wx, &wy, &child);
  const Point away{wx + wa.width + 200, wy + wa.height / 2};
  ASSERT_LT(away.x, DisplayWidth(display, DefaultScreen(display)));

  // Start: the default 5 ms interval asks first.
  ClickAt(hand, main, Seen().start);
  ASSERT_TRUE(WaitFor([&] { return Seen().ok.x >= 0; }, 5000)) << ReadFile(report);
  EXPECT_EQ(StatusText().find("\"autoClicking\":true"), std::string::npos)
      << "started before the confirmation";
  raw.Clear();
  // The pointer leaves in the same breath, so the first click the program sends
  // lands away.
  ClickAt(hand, main, Seen().ok);
  hand.MoveTo(away.x, away.y);
  hand.Sync();
  ASSERT_TRUE(WaitFor(
      [&] { return StatusText().find("\"autoClicking\":true") != std::string::npos; }, 5000))
      << StatusText();
  EXPECT_TRUE(WaitFor([&] { return raw.Count(XI_RawButtonPress, 1, true) >= 10; }, 5000))
      << raw.Count(XI_RawButtonPress, 1, true);
  // The live count, in the status and on the page.
  EXPECT_TRUE(WaitFor(
      [&] { return std::regex_search(StatusText(), std::regex("\"autoClickCount\":[1-9]")); },
      3000))
      << StatusText();
  EXPECT_TRUE(WaitFor(
      [&] { return std::regex_match(Seen().count, std::regex("[1-9][0-9]* clicks")); }, 3000))
      << Seen().count;
  EXPECT_FALSE(Seen().startEnabled);

  // Stop.
  ClickAt(hand, main, Seen().stop);
  hand.MoveTo(away.x, away.y);
  hand.Sync();
  ASSERT_TRUE(WaitFor(
      [&] { return StatusText().find("\"autoClicking\":false") != std::string::npos; }, 5000))
      << StatusText();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::size_t after = raw.Count(XI_RawButtonPress, 1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(raw.Count(XI_RawButtonPress, 1, true), after) << "clicks went on after Stop";
  EXPECT_TRUE(WaitFor([&] { return Seen().startEnabled; }, 3000));
  EXPECT_TRUE(std::regex_match(Seen().count, std::regex("[1-9][0-9]* clicks"))) << Seen().count;

  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
}

// Whether the keyboard focus is in `w` or one of its children.
bool FocusWithin(Display* d, Window w) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  while (focus != 0 && focus != PointerRoot) {
    if (focus == w) return true;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, focus, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

// A fast start asked for from outside the page (the hotkey, the command line) does not start
// the tool: the window comes forward and the page asks. After yes the tool starts, and the
// profile's later fast starts need no question.
TEST_F(RealPage, FastStartFromAHotkeyOrTheCommandLineAsksOnThePageFirst) {
  PhysicalInput hand;
  ASSERT_TRUE(hand.ok()) << "no Xvfb mouse";
  RawListener raw;
  Process prog({PW_EXECUTABLE}, Env());
  Window main = 0;
  ASSERT_TRUE(WaitFor([&] { return (main = FindByTitle(display, kTitle)) != 0; }, 15000));
  ASSERT_TRUE(WaitFor([&] { return !StatusText().empty() && Seen().start.x >= 0; }, 15000))
      << ReadFile(report);
  ASSERT_TRUE(Settled());
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(display, main, &wa));
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(display, main, DefaultRootWindow(display), 0, 0, &wx, &wy, &child);
  const Point away{wx + wa.width + 200, wy + wa.height / 2};
  auto Ask = [&](const char* request) {
    std::string out;
    return RunCapture({PW_EXECUTABLE, request}, &out, Env(), 15000);
  };
  auto Clicking = [&] { return StatusText().find("\"autoClicking\":true") != std::string::npos; };

  // Another program's window has the focus when the hotkey is pressed.
  TestWindow other;
  ASSERT_TRUE(WaitFor([&] { return !FocusWithin(display, main); }, 3000));
  hand.MoveTo(away.x, away.y);
  raw.Clear();
  hand.Tap(hand.Keycode(XK_F6));
  hand.Sync();
  ASSERT_TRUE(WaitFor([&] { return Seen().ok.x >= 0; }, 5000)) << ReadFile(report);
  EXPECT_TRUE(WaitFor([&] { return FocusWithin(display, main); }, 3000))
      << "the window stayed back";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(raw.Count(XI_RawButtonPress, 1, true), 0u) << "clicked before the question";
  EXPECT_FALSE(Clicking()) << StatusText();

  // No answer yet: the command line's start is held back the same way.
  ASSERT_EQ(Ask("--toggle=auto"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(raw.Count(XI_RawButtonPress, 1, true), 0u) << "--toggle=auto clicked at once";
  EXPECT_FALSE(Clicking()) << StatusText();

  // Yes: the clicker starts.
  ASSERT_TRUE(WaitFor([&] { return Seen().ok.x >= 0; }, 5000));
  ClickAt(hand, main, Seen().ok);
  hand.MoveTo(away.x, away.y);
  hand.Sync();
  ASSERT_TRUE(WaitFor(Clicking, 5000)) << StatusText();
  EXPECT_TRUE(WaitFor([&] { return raw.Count(XI_RawButtonPress, 1, true) >= 10; }, 5000));
  ASSERT_EQ(Ask("--toggle=auto"), 0);
  ASSERT_TRUE(WaitFor([&] { return !Clicking(); }, 5000)) << StatusText();

  // Answered for this profile: the hotkey now starts at once.
  ASSERT_TRUE(WaitFor([&] { return Seen().ok.x < 0; }, 5000));
  hand.Tap(hand.Keycode(XK_F6));
  hand.Sync();
  EXPECT_TRUE(WaitFor(Clicking, 5000)) << StatusText();
  EXPECT_LT(Seen().ok.x, 0) << "asked again";
  ASSERT_EQ(Ask("--stop"), 0);
  EXPECT_TRUE(WaitFor([&] { return !Clicking(); }, 5000)) << StatusText();

  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
  // The answer is kept with the other warnings already seen.
  EXPECT_NE(ReadFile(data.path() + "/Pulsewright/appsettings.txt")
                .find("fast-click:Default Tracking Profile"),
            std::string::npos);
}

// Reports the centre of the auto-clicker's "Pick point" button and whether a pick runs.
constexpr char kPickScript[] = R"JS(
(function () {
  var last = '';
  function tick() {
    var b = document.getElementById('pick-point');
    if (b && !window.__scrolled) { b.scrollIntoView({ block: 'center' }); window.__scrolled = true; }
    var r = b ? b.getBoundingClientRect() : null;
    var hint = document.getElementById('pick-hint');
    var line = 'pick=' + (r ? Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2) : '-1,-1') +
      ' picking=' + !!(hint && !hint.classList.contains('hidden')) + '|';
    if (line !== last) { last = line; window.__testReport(line); }
  }
  setInterval(tick, 30);
})();
)JS";

// Under a window manager, picking the fixed point twice in a row (and cancelling a third pick
// with the right button) swallows each click: none reaches the window underneath.
TEST_F(RealPage, EveryPickInARowSwallowsItsClick) {
  WriteFile(script, kPickScript);
  // Another program's window under everything the program shows (mapped before the window
  // manager runs, which then takes it over).
  TestWindow other(DisplayWidth(display, DefaultScreen(display)),
                   DisplayHeight(display, DefaultScreen(display)));
  Process wm({"openbox", "--sm-disable"}, {"DISPLAY=" + x.display()});
  auto supportingWm = [&] {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok =
        XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        n > 0;
    if (data) XFree(data);
    return ok;
  };
  ASSERT_TRUE(WaitFor(supportingWm, 10000)) << "openbox did not start";
  PhysicalInput hand;
  ASSERT_TRUE(hand.ok()) << "no Xvfb mouse";
  Process prog({PW_EXECUTABLE}, Env());
  Window main = 0;
  ASSERT_TRUE(WaitFor([&] { return (main = FindByTitle(display, kTitle)) != 0; }, 15000));
  auto last = [&] {
    const std::string r = ReadFile(report);
    const auto end = r.rfind('|');
    return end == std::string::npos ? std::string()
                                    : r.substr(r.rfind("pick=", end), end - r.rfind("pick=", end));
  };
  auto pickAt = [&] {
    Point p;
    std::sscanf(last().c_str(), "pick=%d,%d", &p.x, &p.y);
    return p;
  };
  auto picking = [&] { return last().find("picking=true") != std::string::npos; };
  ASSERT_TRUE(WaitFor([&] { return pickAt().x >= 0 && !StatusText().empty(); }, 15000))
      << ReadFile(report);
  ASSERT_TRUE(Settled());
  // A spot of the other window beside the main one.
  int wx = 0, wy = 0;
  Window child;
  XWindowAttributes wa;
  ASSERT_TRUE(XGetWindowAttributes(display, main, &wa));
  XTranslateCoordinates(display, main, DefaultRootWindow(display), 0, 0, &wx, &wy, &child);
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const Point beside{wx + wa.width + 100 < screenWidth ? wx + wa.width + 100 : wx - 100,
                     wy + wa.height / 2};
  ASSERT_GE(beside.x, 0);

  struct Round {
    unsigned button;
    const char* what;
  } rounds[] = {{1, "first pick"}, {1, "second pick in a row"}, {3, "a pick cancelled"}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    ClickAt(hand, main, pickAt());
    hand.Sync();
    ASSERT_TRUE(WaitFor(picking, 5000)) << ReadFile(report);
    // The page asks for the pick; the grab follows through the engine's next pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.Drain();
    hand.MoveTo(beside.x, beside.y);
    hand.Click(r.button);
    hand.Sync();
    ASSERT_TRUE(WaitFor([&] { return !picking(); }, 5000)) << "the pick did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(other.Got(ButtonPress, r.button)) << "the click reached the window underneath";
  }
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
}

}  // namespace
}  // namespace pw::test
