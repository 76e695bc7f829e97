// Global capture on a real X server: hotkeys swallowed whichever window has the focus, the
// lock, reassignment, location picking, recording of the user's input and playback of it.
// The engine runs in this process with the X11 backend; the user's hands are XTest device
// events on the Xvfb keyboard and mouse.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "x11_harness.h"
#include "xvfb.h"

// X11 last: its macros (None, Bool, ...) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

constexpr std::uint32_t kVkF6 = 117, kVkF8 = 119, kVkF10 = 121, kVkQ = 81, kVkA = 65;

struct Capture : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    hands = std::make_unique<PhysicalInput>();
    ASSERT_TRUE(hands->ok()) << "no Xvfb keyboard/mouse devices";
    window = std::make_unique<TestWindow>(400, 300, windowPid);
    raw = std::make_unique<RawListener>();
    engine = std::make_unique<EngineHarness>();
    f6 = hands->Keycode(XK_F6);
    f8 = hands->Keycode(XK_F8);
    f10 = hands->Keycode(XK_F10);
    q = hands->Keycode(XK_q);
    a = hands->Keycode(XK_a);
    esc = hands->Keycode(XK_Escape);
    hands->MoveTo(200, 150);  // over the test window
    Settle();
  }
  void TearDown() override {
    engine.reset();
    raw.reset();
    window.reset();
    hands.reset();
  }
  // Lets the server, the capture and the window catch up.
  void Settle(int ms = 100) {
    hands->Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  std::size_t InjectedClicks() { return raw->Count(XI_RawButtonPress, 1, true); }

  Xvfb x{1024, 768};
  long windowPid = 0;
  std::unique_ptr<PhysicalInput> hands;
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<RawListener> raw;
  std::unique_ptr<EngineHarness> engine;
  unsigned f6 = 0, f8 = 0, f10 = 0, q = 0, a = 0, esc = 0;
};

TEST_F(Capture, PhysicalF6TogglesTheClickerAndNeverReachesTheWindow) {
  EngineState& s = engine->s;
  hands->Tap(f6);
  ASSERT_TRUE(WaitFor([&] { return s.autoClicking.load(); }, 2000));
  ASSERT_TRUE(WaitFor([&] { return InjectedClicks() >= 5; }, 2000)) << "no clicks observed";
  hands->Tap(f6);
  ASSERT_TRUE(WaitFor([&] { return !s.autoClicking.load(); }, 2000));
  Settle();
  const std::size_t after = InjectedClicks();
  Settle(100);
  EXPECT_EQ(InjectedClicks(), after) << "clicks went on after the second F6";
  EXPECT_FALSE(window->Got(KeyPress, f6));
  EXPECT_FALSE(window->Got(KeyRelease, f6));
  // The keyboard is not left grabbed: an ordinary key still reaches the window.
  hands->Tap(a);
  EXPECT_TRUE(WaitFor([&] { return window->Got(KeyPress, a); }, 2000));
}

TEST_F(Capture, InjectedF6DoesNothingAndReachesTheWindow) {
  hands->InjectedKey(f6, true);
  hands->InjectedKey(f6, false);
  EXPECT_TRUE(
      WaitFor([&] { return window->Got(KeyPress, f6) && window->Got(KeyRelease, f6); }, 2000));
  Settle();
  EXPECT_FALSE(engine->s.autoClicking.load());
  EXPECT_EQ(InjectedClicks(), 0u);
}

TEST_F(Capture, LockedHotkeysPassThroughUntilUnlocked) {
  EngineState& s = engine->s;
  hands->Tap(f10);
  ASSERT_TRUE(WaitFor([&] { return !s.unlocked.load(); }, 2000));
  Settle();
  hands->Tap(f6);
  EXPECT_TRUE(WaitFor([&] { return window->Got(KeyPress, f6); }, 2000));
  Settle();
  EXPECT_FALSE(s.autoClicking.load());
  EXPECT_FALSE(window->Got(KeyPress, f10));
  hands->Tap(f10);
  ASSERT_TRUE(WaitFor([&] { return s.unlocked.load(); }, 2000));
  Settle();
  hands->Tap(f6);
  EXPECT_TRUE(WaitFor([&] { return s.autoClicking.load(); }, 2000));
  hands->Tap(f6);
  EXPECT_TRUE(WaitFor([&] { return !s.autoClicking.load(); }, 2000));
}

TEST_F(Capture, ReassignmentCapturesTheNextKeyAndEscapeCancels) {
  EngineState& s = engine->s;
  s.reassignSlot = kReassignRec;
  NoticeGrabChanges(s);  // as every page function does after its work
  Settle();
  hands->Tap(esc);
  ASSERT_TRUE(WaitFor([&] { return s.reassignSlot.load() == kReassignNone; }, 2000));
  EXPECT_EQ(s.hkRec.load(), kVkF8);
  EXPECT_FALSE(window->Got(KeyPress, esc));

  s.reassignSlot = kReassignRec;
  NoticeGrabChanges(s);  // as every page function does after its work
  Settle();
  hands->Tap(q);
  ASSERT_TRUE(WaitFor([&] { return s.hkRec.load() == kVkQ; }, 2000));
  Settle();
  EXPECT_FALSE(window->Got(KeyPress, q));
  // Q is now the record hotkey: swallowed on its first press.
  hands->Tap(q);
  EXPECT_TRUE(WaitFor([&] { return s.recording.load(); }, 2000));
  Settle();
  EXPECT_FALSE(window->Got(KeyPress, q));
  // F8 is an ordinary key again.
  hands->Tap(f8);
  EXPECT_TRUE(WaitFor([&] { return window->Got(KeyPress, f8); }, 2000));
}

TEST_F(Capture, PickingALocationTakesTheNextLeftClick) {
  EngineState& s = engine->s;
  s.pickingLocation = true;
  NoticeGrabChanges(s);
  Settle();
  hands->MoveTo(50, 60);
  hands->Click(1);
  ASSERT_TRUE(WaitFor([&] { return !s.pickingLocation.load(); }, 2000));
  EXPECT_EQ(s.autoFixedX.load(), 50);
  EXPECT_EQ(s.autoFixedY.load(), 60);
  EXPECT_EQ(s.autoLocationMode.load(), 1);
  Settle();
  EXPECT_FALSE(window->Got(ButtonPress, 1));
  // Picking is over: the next click reaches the window again.
  hands->Click(1);
  EXPECT_TRUE(WaitFor([&] { return window->Got(ButtonPress, 1); }, 2000));
}

// Physical keys, buttons and moves are recorded in order with plausible times; the program's
// own clicks and the hotkeys are not. (The Xvfb mouse has three buttons and no wheel, so the
// wheel and the side buttons are covered by the unit tests only.)
TEST_F(Capture, RecordsTheUsersInputButNotHotkeysOrOwnClicks) {
  EngineState& s = engine->s;
  hands->Tap(f8);
  ASSERT_TRUE(WaitFor([&] { return s.recording.load(); }, 2000));
  const std::int64_t t0 = SteadyNs();
  hands->MoveTo(300, 200);
  Settle(30);
  hands->Click(1);
  Settle(30);
  hands->Click(3);
  Settle(30);
  hands->Tap(a);
  Settle(30);
  // The clicker's own clicks while recording stay out.
  hands->Tap(f6);
  ASSERT_TRUE(WaitFor([&] { return InjectedClicks() >= 5; }, 2000));
  hands->Tap(f6);
  ASSERT_TRUE(WaitFor([&] { return !s.autoClicking.load(); }, 2000));
  Settle(30);
  const double elapsed = static_cast<double>(SteadyNs() - t0) / 1e9;
  hands->Tap(f8);
  ASSERT_TRUE(WaitFor([&] { return !s.recording.load(); }, 2000));

  std::vector<UnifiedEvent> events = engine->Events();
  std::vector<UnifiedEvent> input;
  for (const auto& e : events) {
    if (e.kind == EventKind::ToolToggle) continue;
    if (e.kind == EventKind::Key) {
      EXPECT_NE(e.vk, kVkF6) << "hotkey recorded";
      EXPECT_NE(e.vk, kVkF8) << "hotkey recorded";
    }
    input.push_back(e);
  }
  auto find = [&](auto pred) {
    return std::find_if(input.begin(), input.end(), pred) - input.begin();
  };
  const auto move = find([](const UnifiedEvent& e) {
    return e.kind == EventKind::MouseMove && e.x == 300 && e.y == 200;
  });
  const auto leftDown = find([](const UnifiedEvent& e) {
    return e.kind == EventKind::MouseButton && e.mouseFlags == 2 && e.x == 300 && e.y == 200;
  });
  const auto rightUp = find(
      [](const UnifiedEvent& e) { return e.kind == EventKind::MouseButton && e.mouseFlags == 16; });
  const auto keyDown = find([](const UnifiedEvent& e) {
    return e.kind == EventKind::Key && e.vk == kVkA && e.down == 1;
  });
  const auto keyUp = find([](const UnifiedEvent& e) {
    return e.kind == EventKind::Key && e.vk == kVkA && e.down == 0;
  });
  const auto n = static_cast<long>(input.size());
  ASSERT_LT(move, n);
  ASSERT_LT(leftDown, n);
  ASSERT_LT(rightUp, n);
  ASSERT_LT(keyDown, n);
  ASSERT_LT(keyUp, n);
  EXPECT_LT(move, leftDown);
  EXPECT_LT(leftDown, rightUp);
  EXPECT_LT(rightUp, keyDown);
  EXPECT_LT(keyDown, keyUp);
  // Exactly the user's two clicks: no trace of the clicker's.
  const auto buttons = std::count_if(input.begin(), input.end(), [](const UnifiedEvent& e) {
    return e.kind == EventKind::MouseButton;
  });
  EXPECT_EQ(buttons, 4);
  for (std::size_t i = 1; i < input.size(); ++i) EXPECT_LE(input[i - 1].time, input[i].time);
  EXPECT_GE(input.front().time, 0.0);
  EXPECT_LE(input.back().time, elapsed + 0.5);
  // Playing the recording back arrives as injected input, in the recorded order.
  raw->Clear();
  RaiseRequest(s, s.reqPlayStart);
  ASSERT_TRUE(
      WaitFor([&] { return raw->Count(XI_RawKeyRelease, static_cast<int>(a), true) >= 1; }, 3000));
  std::vector<std::pair<int, int>> replayed;
  for (const auto& e : raw->Events()) {
    if (e.injected && e.evtype != XI_RawMotion) replayed.emplace_back(e.evtype, e.detail);
  }
  const std::vector<std::pair<int, int>> want = {{XI_RawButtonPress, 1},
                                                 {XI_RawButtonRelease, 1},
                                                 {XI_RawButtonPress, 3},
                                                 {XI_RawButtonRelease, 3},
                                                 {XI_RawKeyPress, static_cast<int>(a)},
                                                 {XI_RawKeyRelease, static_cast<int>(a)}};
  EXPECT_EQ(replayed, want);
  // The clicks were ~30 ms apart at least.
  EXPECT_GE(input[static_cast<std::size_t>(rightUp)].time -
                input[static_cast<std::size_t>(leftDown)].time,
            0.025);
}

// Who else watches the pointer: a window over the whole screen whose client selects motion
// the way some kinds of program do.
enum class Watcher {
  Nobody,              // the bare desktop
  CoreMotion,          // core PointerMotion (plain Xlib programs)
  XiMasterMotion,      // XI2 motion of the master pointer (GTK 3 and 4, Qt)
  XiAllDevicesMotion,  // XI2 motion of every device, slaves included
};

class MotionWatcher {
 public:
  explicit MotionWatcher(Watcher kind) {
    if (kind == Watcher::Nobody) return;
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    XSetWindowAttributes attrs{};
    attrs.event_mask = kind == Watcher::CoreMotion ? PointerMotionMask : 0;
    w_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWEventMask, &attrs);
    if (kind == Watcher::XiMasterMotion || kind == Watcher::XiAllDevicesMotion) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XISetMask(bits, XI_Motion);
      XIEventMask mask{kind == Watcher::XiMasterMotion ? XIAllMasterDevices : XIAllDevices,
                       sizeof bits, bits};
      XISelectEvents(d_, w_, &mask, 1);
    }
    XMapRaised(d_, w_);
    XSync(d_, False);
  }
  ~MotionWatcher() {
    if (d_) XCloseDisplay(d_);
  }
  MotionWatcher(const MotionWatcher&) = delete;
  MotionWatcher& operator=(const MotionWatcher&) = delete;

 private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

struct MovesCase {
  const char* name;
  Watcher watcher;
  bool backToBack;  // every move sent in one go, or one at a time with a pause
  int stepScale;    // 0: to absolute points; else steps from where the pointer is, some along
                    // one axis only, this many pixels a unit (large ones run into the edges)
};

struct CaptureMoves : Capture, testing::WithParamInterface<MovesCase> {};

// Every move of the user's is recorded at its own point, in order, however close together the
// moves come: the position belongs to the move, not to the moment it was read. Where another
// program takes the devices' motion events from the root window, moves a moment apart still
// arrive whole.
TEST_P(CaptureMoves, EachMoveIsRecordedAtItsOwnPointInOrder) {
  const MovesCase& c = GetParam();
  MotionWatcher watcher(c.watcher);
  Settle();
  EngineState& s = engine->s;
  RaiseRequest(s, s.reqRecordStart);
  ASSERT_TRUE(WaitFor([&] { return s.recording.load(); }, 2000));
  std::vector<std::pair<int, int>> points, steps;
  std::pair<int, int> at{200, 150};  // where SetUp left the pointer
  for (int i = 0; i < 40; ++i) {
    if (c.stepScale != 0) {
      const int sign = (i / 6) % 2 ? -1 : 1;
      steps.emplace_back(sign * c.stepScale * (i % 3 == 1 ? 0 : 5 - (i % 4)),
                         sign * c.stepScale * (i % 3 == 0 ? 0 : 6 - (i % 5)));
      // The pointer stops at the screen's edges; a move that goes nowhere is not recorded.
      const std::pair<int, int> to{std::clamp(at.first + steps.back().first, 0, 1023),
                                   std::clamp(at.second + steps.back().second, 0, 767)};
      if (to != at) points.push_back(to);
      at = to;
    } else {
      points.emplace_back(450 + (i * 37) % 500, 320 + (i * 53) % 400);
    }
  }
  if (c.backToBack) {
    hands->MoveThrough(c.stepScale != 0 ? steps : points, c.stepScale != 0);
  } else {
    for (const auto& p : points) {
      hands->MoveTo(p.first, p.second);
      Settle(15);
    }
  }
  Settle(200);
  RaiseRequest(s, s.reqRecordStop);
  ASSERT_TRUE(WaitFor([&] { return !s.recording.load(); }, 2000));

  std::vector<std::pair<int, int>> moves;
  double last = 0;
  for (const auto& e : engine->Events()) {
    if (e.kind != EventKind::MouseMove) continue;
    moves.emplace_back(e.x, e.y);
    EXPECT_GE(e.time, last) << "at move " << moves.size();
    last = e.time;
  }
  EXPECT_EQ(moves, points);
}

INSTANTIATE_TEST_SUITE_P(
    Watchers, CaptureMoves,
    testing::Values(MovesCase{"BareDesktopBackToBack", Watcher::Nobody, true, 0},
                    MovesCase{"RelativeStepsBackToBack", Watcher::Nobody, true, 1},
                    MovesCase{"RelativeStepsPastTheEdgesBackToBack", Watcher::Nobody, true, 60},
                    MovesCase{"CoreMotionWindowBackToBack", Watcher::CoreMotion, true, 0},
                    MovesCase{"MasterPointerWindowBackToBack", Watcher::XiMasterMotion, true, 0},
                    MovesCase{"AllDevicesWindowOneAtATime", Watcher::XiAllDevicesMotion, false, 0}),
    [](const testing::TestParamInfo<MovesCase>& info) { return std::string(info.param.name); });

TEST_F(Capture, ClicksOnOwnWindowsAreNotRecorded) {
  // This process owns the test window (its _NET_WM_PID), like the main window or a panel.
  engine.reset();
  window = std::make_unique<TestWindow>(400, 300, static_cast<long>(getpid()));
  engine = std::make_unique<EngineHarness>();
  EngineState& s = engine->s;
  s.recording = true;
  hands->MoveTo(100, 100);  // on the window
  Settle(30);
  hands->Click(1);
  Settle(30);
  hands->MoveTo(700, 500);  // on the bare desktop
  Settle(30);
  hands->Click(3);
  Settle();
  s.recording = false;
  std::vector<std::uint32_t> flags;
  for (const auto& e : engine->Events()) {
    if (e.kind == EventKind::MouseButton) flags.push_back(e.mouseFlags);
  }
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{8, 16}));
}

TEST_F(Capture, AHotkeyAnotherProgramHoldsIsReportedAsAConflict) {
  engine.reset();
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabKey(other, static_cast<int>(f6), AnyModifier, DefaultRootWindow(other), True, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);
  engine = std::make_unique<EngineHarness>();
  EXPECT_TRUE(WaitFor(
      [&] { return HotkeyConflicts(engine->s) == std::vector<std::uint32_t>{kVkF6}; }, 2000));
  // Once the other program lets go, the capture takes the grab and the conflict goes.
  XUngrabKey(other, static_cast<int>(f6), AnyModifier, DefaultRootWindow(other));
  XSync(other, False);
  EXPECT_TRUE(WaitFor([&] { return HotkeyConflicts(engine->s).empty(); }, 3000));
  hands->Tap(f6);
  EXPECT_TRUE(WaitFor([&] { return engine->s.autoClicking.load(); }, 2000));
  Settle();
  EXPECT_FALSE(window->Got(KeyPress, f6));
  hands->Tap(f6);
  EXPECT_TRUE(WaitFor([&] { return !engine->s.autoClicking.load(); }, 2000));
  XCloseDisplay(other);
}

TEST_F(Capture, PlaybackArrivesAsInjectedInputInOrder) {
  EngineState& s = engine->s;
  std::vector<UnifiedEvent> macro;
  auto add = [&](EventKind kind, double t, int x, int y, std::uint32_t flags, std::uint32_t vk,
                 std::uint8_t down, int wheel) {
    macro.push_back(UnifiedEvent{kind, t, x, y, flags, vk, down, wheel});
  };
  add(EventKind::MouseMove, 0.00, 120, 80, 0, 0, 0, 0);
  add(EventKind::MouseButton, 0.02, 120, 80, 2, 0, 0, 0);
  add(EventKind::MouseButton, 0.04, 120, 80, 4, 0, 0, 0);
  add(EventKind::Key, 0.06, 0, 0, 0, kVkA, 1, 0);
  add(EventKind::Key, 0.08, 0, 0, 0, kVkA, 0, 0);
  add(EventKind::Wheel, 0.10, 0, 0, 0, 0, 0, -120);
  {
    MutexLock lock(s.profilesMutex);
    s.profiles[0].events = macro;
  }
  raw->Clear();
  RaiseRequest(s, s.reqPlayStart);
  ASSERT_TRUE(WaitFor([&] { return raw->Count(XI_RawButtonPress, 5, true) >= 1; }, 3000))
      << "playback not observed";
  std::vector<std::pair<int, int>> seen;
  for (const auto& e : raw->Events()) {
    if (!e.injected || e.evtype == XI_RawMotion) continue;
    seen.emplace_back(e.evtype, e.detail);
  }
  const std::vector<std::pair<int, int>> want = {{XI_RawButtonPress, 1},
                                                 {XI_RawButtonRelease, 1},
                                                 {XI_RawKeyPress, static_cast<int>(a)},
                                                 {XI_RawKeyRelease, static_cast<int>(a)},
                                                 {XI_RawButtonPress, 5},
                                                 {XI_RawButtonRelease, 5}};
  EXPECT_EQ(seen, want);
  // The pointer went to the recorded point first.
  EXPECT_EQ(engine->input->CursorPos(), (platform::Point{120, 80}));
}

// A sink that takes nothing: the connection's start is what is looked at.
struct IdleSink final : platform::CaptureSink {
  bool OnKey(const platform::KeyHookEvent&) override { return false; }
  bool OnMouse(const platform::MouseHookEvent&, platform::WindowQuery&) override { return false; }
  void OnRawMotion(const platform::RawMotionEvent&) override {}
  void OnSessionLocked() override {}
  void OnSessionUnlocked() override {}
  platform::GrabSet WantedGrabs() override { return {}; }
};

// What GTK does while it starts (and when a settings manager comes or goes): it grabs the
// server on its connection and then sets an Xlib error handler, which takes the lock that
// opening a display holds until the server answers. The capture thread starting meanwhile must
// not be waiting inside a display open then, or neither ever goes on.
TEST(CaptureStart, TheToolkitGrabbingTheServerWhileTheCaptureStartsHangsNothing) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  // In a child, so that a hang ends in a failure here rather than in a stuck test.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto capture = platform::x11::CreateCapture();
    Display* toolkit = XOpenDisplay(nullptr);
    if (!toolkit) _exit(3);
    XGrabServer(toolkit);
    XSync(toolkit, False);
    IdleSink sink;
    std::thread input([&] { capture->Run(sink); });
    // The capture thread is well on its way, stopped by the grab wherever it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XErrorHandler before = XSetErrorHandler(nullptr);
    XSetErrorHandler(before);
    XUngrabServer(toolkit);
    XSync(toolkit, False);
    capture->RequestQuit();
    input.join();
    XCloseDisplay(toolkit);
    _exit(0);
  }
  int status = -1;
  const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "the toolkit and the capture thread waited for each other";
  if (ended) {
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace pw::test
