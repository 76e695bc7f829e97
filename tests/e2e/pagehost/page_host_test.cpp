// The page host on a real X server with a real web view: a fixture page calls every bound
// function and reports what it received; the window, the error box and the second start are
// checked through the X server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pw::test {
namespace {

namespace fs = std::filesystem;

std::string Title(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), n);
  }
  if (data) XFree(data);
  return out;
}

// Top-level windows (children of the root) in stacking order, bottom first.
std::vector<Window> TopLevels(Display* d) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n) && kids) {
    out.assign(kids, kids + n);
    XFree(kids);
  }
  return out;
}

Window FindByTitle(Display* d, const std::string& title) {
  for (Window w : TopLevels(d)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && Title(d, w) == title)
      return w;
  }
  return 0;
}

// What a window manager sends when the user clicks the close button.
void AskToClose(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

constexpr char kTitle[] = "Pulsewright (Free Version 1.0.1)";

struct PageHost : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    // Windows come and go while the test looks at them; a vanished one is simply skipped.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The program in a folder of its own, so that its ui/ is the fixture's.
    fs::create_directories(app.path() + "/ui");
    CopyProgram(PW_EXECUTABLE, exe());
    report = data.path() + "/report.txt";
    dialogPath = data.path() + "/exported.pwrmacro";
    // A browser that only notes what it was asked to open, and the settings it was started
    // with that concern a web view or GL.
    const std::string browser = data.path() + "/browser.sh";
    WriteFile(browser, "#!/bin/sh\nenv | grep -E '^(JSC_|WEBKIT_|GDK_GL|LP_NUM)' | sort > " +
                           data.path() + "/browser-env.txt\necho \"$1\" >> " + data.path() +
                           "/opened.txt\n");
    chmod(browser.c_str(), 0755);
    fs::create_directories(data.path() + "/share/applications");
    fs::create_directories(data.path() + "/config");
    WriteFile(data.path() + "/share/applications/pw-test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser +
                  " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
    WriteFile(data.path() + "/config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=pw-test-browser.desktop\n"
              "x-scheme-handler/http=pw-test-browser.desktop\n");
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  void UseFixture(const std::string& name) {
    fs::copy(std::string(PW_FIXTURE_PAGES) + "/" + name, app.path() + "/ui",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  std::string exe() const { return app.path() + "/pulsewright"; }
  std::vector<std::string> Env() const {
    std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
    env.insert(
        env.end(),
        {"XDG_DATA_HOME=" + data.path() + "/share", "XDG_DATA_DIRS=" + data.path() + "/share",
         "PULSEWRIGHT_TEST_REPORT=" + report, "PULSEWRIGHT_TEST_DIALOG_PATH=" + dialogPath});
    return env;
  }
  std::string WaitReport(int ms = 20000) {
    WaitFor([&] { return !ReadFile(report).empty(); }, ms);
    return ReadFile(report);
  }
  Window WaitWindow(const std::string& title, int ms = 15000) {
    Window w = 0;
    WaitFor([&] { return (w = FindByTitle(display, title)) != 0; }, ms);
    return w;
  }

  Xvfb x;
  Display* display = nullptr;
  TempDir app, data, runtime;
  std::string report, dialogPath;
};

// The value the fixture reported for `key`: the JSON text after "key": up to the next member.
std::string Member(const std::string& report, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  auto at = report.find(k);
  if (at == std::string::npos) return "<missing " + key + ">";
  at += k.size();
  int depth = 0;
  bool inString = false;
  std::size_t i = at;
  for (; i < report.size(); ++i) {
    char c = report[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{')
      ++depth;
    else if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0)
      break;
  }
  return report.substr(at, i - at);
}

// A reported JSON.stringify text, as the program sent it: one level of JSON string unquoted.
std::string Unquoted(const std::string& v) {
  std::string out;
  if (v.size() < 2 || v.front() != '"') return v;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

constexpr char kDefaultSettings[] =
    "{\"sh\":0,\"sm\":0,\"ss\":0,\"sms\":5,\"sbtn\":0,\"stype\":0,\"rptMode\":1,\"rptTimes\":10,"
    "\"locMode\":0,\"fixedX\":0,\"fixedY\":0,\"tmv\":true,\"tclk\":true,\"tscr\":true,"
    "\"tkey\":true,\"trel\":false,\"tspd\":1,\"tloop\":false,\"tloopMs\":500,\"ksh\":0,"
    "\"ksm\":0,\"kss\":0,\"ksms\":5,\"ksRptMode\":1,\"ksRptTimes\":10,\"holdAuto\":false,"
    "\"holdKeySpam\":false}";
constexpr char kDefaultStatus[] =
    "{\"state\":\"Idle\",\"count\":0,\"restore\":[],\"hkRec\":\"F8\",\"hkPlay\":\"F7\","
    "\"hkAuto\":\"F6\",\"hkKeySpam\":\"F9\",\"hkUnlock\":\"F10\",\"lockOn\":true,"
    "\"unlocked\":true,\"keySpamTargets\":[\"Space\"],\"keySpamChord\":false,\"ksCap\":3,"
    "\"reassigning\":\"\",\"panelHover\":false,\"autoClicking\":false,\"keySpamming\":false,"
    "\"canUndoContinue\":false,\"hotkeyConflicts\":[],\"autoClickCount\":0,\"keySpamCount\":0,"
    "\"autoClickLast\":0,\"keySpamLast\":0,\"nothingToPlay\":0,\"noKeysToPress\":0,\"picking\":"
    "false,\"canUndoRecord\":false,"
    "\"conflict\":null,\"playEvent\":0,\"playEvents\":0,\"playPass\":0,\"playRepeat\":1,"
    "\"playLoop\":false,\"playElapsedMs\":0,\"playTotalMs\":0,\"playPaused\":false,"
    "\"autoCountdownMs\":0,\"keySpamCountdownMs\":0,\"playCountdownMs\":0}";
constexpr char kDefaultAppSettings[] =
    "{\"alwaysOnTop\":false,\"launchOnStartup\":false,\"startMinimized\":false,"
    "\"hotkeysEnabled\":true,\"hotkeyLock\":true,\"disableAnimations\":false,"
    "\"showWarnings\":true,\"seenWarnings\":[],\"minimizedPanels\":[],\"panelOrder\":[]}";

TEST_F(PageHost, EveryFunctionAnswersThePageAsSpecified) {
  UseFixture("pagehost");
  // A setting of the user's own is kept, for the program and for what it starts.
  std::vector<std::string> env = Env();
  env.push_back("JSC_useJIT=1");
  Process prog({exe()}, env);
  const std::string r = WaitReport();
  ASSERT_FALSE(r.empty()) << "the fixture page never reported";

  EXPECT_EQ(Member(r, "missing"), "[]");
  EXPECT_EQ(Member(r, "vendorRan"), "true");
  EXPECT_EQ(Member(r, "vendorTags"), "0");

  EXPECT_EQ(Unquoted(Member(r, "settingsDefault")), kDefaultSettings);
  EXPECT_EQ(Unquoted(Member(r, "statusDefault")), kDefaultStatus);
  EXPECT_EQ(Unquoted(Member(r, "appSettingsDefault")), kDefaultAppSettings);
  EXPECT_EQ(Unquoted(Member(r, "profilesDefault")),
            "{\"current\":0,\"names\":[\"Default Tracking Profile\"],\"cap\":3,"
            "\"defaultName\":\"Default Tracking Profile\"}");
  EXPECT_EQ(Unquoted(Member(r, "themeDefault")), "\"\"");

  // Functions that only act resolve with undefined.
  for (const char* k :
       {"updateSpammer", "updateSpammerBad", "updateKeySpam", "updateKeySpamBad", "chord",
        "filters",       "playback",         "holds",         "reassign",         "reassignUnknown",
        "resetHotkeys",  "startSpammer",     "stopSpammer",   "pickLocation",     "removeTargetBad",
        "addProfile",    "switchProfile",    "openDocsCase",  "openEmpty",        "setThemeBad",
        "setTheme",      "resize",           "resizeBad"}) {
    EXPECT_EQ(Member(r, k), "\"undefined\"") << k;
  }
  // Documentation answers what it opened (and, running as root, that the browser may refuse).
  EXPECT_EQ(Unquoted(Member(r, "openDocs")).rfind("{\"ok\":true,\"opened\":", 0), 0u)
      << Member(r, "openDocs");

  // The bad updates stored nothing at all; the good ones everything.
  EXPECT_EQ(Unquoted(Member(r, "settingsAfter")),
            "{\"sh\":0,\"sm\":1,\"ss\":0,\"sms\":0,\"sbtn\":1,\"stype\":1,\"rptMode\":0,"
            "\"rptTimes\":7,\"locMode\":0,\"fixedX\":0,\"fixedY\":0,\"tmv\":false,\"tclk\":true,"
            "\"tscr\":false,\"tkey\":true,\"trel\":true,\"tspd\":2.5,\"tloop\":true,"
            "\"tloopMs\":250,\"ksh\":0,\"ksm\":0,\"kss\":1,\"ksms\":0,\"ksRptMode\":0,"
            "\"ksRptTimes\":3,\"holdAuto\":true,\"holdKeySpam\":false}");
  EXPECT_EQ(Member(r, "statusReassigning"), "\"rec\"");
  EXPECT_EQ(Member(r, "autoOn"), "true");
  EXPECT_EQ(Member(r, "autoOff"), "true");

  // The double quote is gone; the backslash of its escape stays.
  EXPECT_NE(Unquoted(Member(r, "profilesAfterAdd"))
                .find("\"current\":1,\"names\":[\"Default Tracking Profile\",\"Q\\\\uote\"]"),
            std::string::npos)
      << Member(r, "profilesAfterAdd");
  EXPECT_NE(Unquoted(Member(r, "profilesAfterSwitch")).find("\"current\":0,"), std::string::npos);

  EXPECT_EQ(Unquoted(Member(r, "themeAfter")), "\"midnight-2\"");
  EXPECT_EQ(ReadFile(data.path() + "/Pulsewright/theme.txt"), "midnight-2\n");

  EXPECT_EQ(Unquoted(Member(r, "exportMacro")), "{\"ok\":true,\"path\":\"" + dialogPath + "\"}");
  const std::string exported = ReadFile(dialogPath);
  EXPECT_EQ(exported.rfind("Default Tracking Profile\nSETTINGS:", 0), 0u) << exported;
  const std::string imported = Unquoted(Member(r, "importMacro"));
  EXPECT_EQ(imported.rfind("{\"ok\":true,\"path\":\"" + dialogPath +
                               "\",\"name\":\"Default Tracking Profile\",\"events\":0,\"report\":{",
                           0),
            0u)
      << imported;
  EXPECT_EQ(Unquoted(Member(r, "applyImported")), "{\"ok\":true,\"events\":0}");
  EXPECT_EQ(Unquoted(Member(r, "applyAgain")), "{\"ok\":false}");

  // Answered (there is no update to be had here) with a message as a JSON string.
  EXPECT_EQ(Unquoted(Member(r, "startUpdate")).rfind("\"Update failed: ", 0), 0u)
      << Member(r, "startUpdate");

  EXPECT_EQ(Member(r, "restore1"), "[\"panel-spammer\"]");
  EXPECT_EQ(Member(r, "restore2"), "[]");

  EXPECT_EQ(Member(r, "updates"),
            "[[\"available\",\"9.9.9\",\"1.0.1\"],[\"progress\",512,2048],[\"installing\"]]");
  EXPECT_EQ(Member(r, "inner"), "[600,700]");

  // Only the exact key "docs" opened anything, once.
  WaitFor([&] { return !ReadFile(data.path() + "/opened.txt").empty(); }, 5000);
  const std::string opened = ReadFile(data.path() + "/opened.txt");
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << opened;
  EXPECT_NE(opened.find("/docs\n"), std::string::npos) << opened;
  // The browser is the user's: it gets none of what the program set for its own web view.
  EXPECT_EQ(ReadFile(data.path() + "/browser-env.txt"), "JSC_useJIT=1\n");

  // status.txt holds the last object returned, without a line end.
  EXPECT_EQ(ReadFile(data.path() + "/Pulsewright/status.txt"), Unquoted(Member(r, "lastStatus")));

  // A live panel is ended with the program.
  const int livePid = std::stoi(Unquoted(Member(r, "livePid")));
  ASSERT_GT(livePid, 0);
  EXPECT_EQ(kill(livePid, 0), 0);
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
  EXPECT_NE(kill(livePid, 0), 0);
}

TEST_F(PageHost, VendorScriptHoldingAScriptEndTagIsLeftAsATag) {
  UseFixture("pagehost");
  WriteFile(app.path() + "/ui/vendor/Sortable.min.js",
            "window.__vendorRan = true; var s = '</script><b>';");
  Process prog({exe()}, Env());
  const std::string r = WaitReport();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(Member(r, "vendorRan"), "false");
  EXPECT_EQ(Member(r, "vendorTags"), "1");
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
}

// A TCP listener on loopback that counts the connections made to it.
struct LoopbackListener {
  LoopbackListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 16) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
  }
  ~LoopbackListener() { close(fd); }
  int Accepted() {
    int n = 0;
    for (int c; (c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n) close(c);
    return n;
  }
  int fd = -1;
  int port = 0;
};

// The page loads nothing from elsewhere (only its own inline code and data: images and fonts),
// and the bound functions answer the main frame's wrappers only: not a message posted around
// them, and nothing at all from a frame inside the page, whose scripts do not even run.
TEST_F(PageHost, PageReachesNothingOutsideAndOnlyTheMainFrameReachesTheProgram) {
  LoopbackListener server;
  ASSERT_NE(server.port, 0);
  UseFixture("pagehost-isolation");
  const std::string page = app.path() + "/ui/index.html";
  std::string html = ReadFile(page);
  const std::string remote = "127.0.0.1:" + std::to_string(server.port);
  for (std::size_t at; (at = html.find("127.0.0.1:9/")) != std::string::npos;) {
    html.replace(at, 11, remote);
  }
  WriteFile(page, html);
  Process prog({exe()}, Env());
  const std::string r = WaitReport();
  ASSERT_FALSE(r.empty()) << "the fixture did not report";
  EXPECT_EQ(server.Accepted(), 0) << "the page reached the loopback server: " << r;
  EXPECT_EQ(Member(r, "dataImage"), "\"loaded\"") << r;
  const std::string violations = Member(r, "violations");
  for (const std::string& blocked :
       {"connect-src http://" + remote + "/data", "img-src http://" + remote + "/a.png",
        "font-src http://" + remote + "/remote.woff"}) {
    EXPECT_NE(violations.find(blocked), std::string::npos) << blocked << " in " << r;
  }
  EXPECT_EQ(violations.find("data:"), std::string::npos) << r;
  EXPECT_EQ(Member(r, "wrapped").rfind("\"answered", 0), 0u) << r;
  EXPECT_EQ(Member(r, "direct"), "\"rejected\"") << r;
  EXPECT_EQ(Member(r, "frame"), "\"nothing ran\"") << r;
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
}

TEST_F(PageHost, MissingPageShowsTheErrorBoxAndABlankWindowThatCloses) {
  Process prog({exe()}, Env());
  const Window box = WaitWindow("UI Error");
  ASSERT_NE(box, 0u) << "no \"UI Error\" box";
  AskToClose(display, box);
  const Window main = WaitWindow(kTitle);
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(WaitFor([&] { return FindByTitle(display, "UI Error") == 0; }, 5000));
  EXPECT_TRUE(prog.Running());
  AskToClose(display, main);
  EXPECT_EQ(prog.Wait(15000), 0);
}

TEST_F(PageHost, StopRequestWhileTheErrorBoxIsUpEndsTheProgram) {
  Process prog({exe()}, Env());
  ASSERT_NE(WaitWindow("UI Error"), 0u);
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
}

// Parses the fixture's report lines: [{"seq":N,"w":W,"h":H,"dpr":D,"url":U}]
struct Tick {
  int seq, w, h;
  std::string dpr, url;
};
std::vector<Tick> Ticks(const std::string& report) {
  std::vector<Tick> out;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    out.push_back(Tick{std::stoi(Member(line, "seq")), std::stoi(Member(line, "w")),
                       std::stoi(Member(line, "h")), Member(line, "dpr"), Member(line, "url")});
  }
  return out;
}

TEST_F(PageHost, BrowserShortcutsZoomAndContextMenuDoNothing) {
  UseFixture("pagehost-browser");
  Process prog({exe()}, Env());
  ASSERT_FALSE(WaitReport().empty());
  const Window main = WaitWindow(kTitle);
  ASSERT_NE(main, 0u);
  XSetInputFocus(display, main, RevertToParent, CurrentTime);
  XSync(display, False);
  auto viewable = [&] {
    int n = 0;
    for (Window w : TopLevels(display)) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable) ++n;
    }
    return n;
  };
  const int before = viewable();
  const std::vector<std::string> xdo = {"xdotool"};
  auto run = [&](std::vector<std::string> args) {
    std::string out;
    args.insert(args.begin(), "xdotool");
    RunCapture(args, &out, {"DISPLAY=" + x.display()}, 10000);
  };
  run({"mousemove", "--window", std::to_string(main), "200", "200"});
  for (const char* keys :
       {"F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "BackSpace", "ctrl+f", "ctrl+plus",
        "ctrl+equal", "ctrl+minus", "ctrl+0", "F12", "ctrl+shift+i"}) {
    run({"key", keys});
  }
  run({"keydown", "ctrl"});
  run({"click", "--repeat", "3", "4"});
  run({"click", "--repeat", "3", "5"});
  run({"keyup", "ctrl"});
  run({"click", "3"});  // right button: no menu may open
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(viewable(), before) << "a menu or another window appeared";

  const std::vector<Tick> ticks = Ticks(ReadFile(report));
  ASSERT_GT(ticks.size(), 5u);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].seq, ticks[i - 1].seq + 1) << "the page was reloaded at report " << i;
    EXPECT_EQ(ticks[i].w, ticks[0].w) << "zoomed at report " << i;
    EXPECT_EQ(ticks[i].h, ticks[0].h);
    EXPECT_EQ(ticks[i].dpr, "1");
    EXPECT_EQ(ticks[i].url, "\"about:blank\"");
  }
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
}

// Outer position of a top-level window in root coordinates.
std::pair<int, int> Position(Display* d, Window w) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

TEST_F(PageHost, MovedWindowIsSavedAndComesBackThere) {
  UseFixture("pagehost-browser");
  const std::string settings = data.path() + "/Pulsewright/appsettings.txt";
  {
    Process prog({exe()}, Env());
    ASSERT_FALSE(WaitReport().empty());
    const Window main = WaitWindow(kTitle);
    ASSERT_NE(main, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the opening geometry settles
    fs::remove(settings);
    // What a window manager does when the user drags the window.
    XMoveWindow(display, main, 300, 200);
    XSync(display, False);
    EXPECT_TRUE(
        WaitFor([&] { return ReadFile(settings).find("windowX=300") != std::string::npos; }, 5000))
        << ReadFile(settings);
    EXPECT_NE(ReadFile(settings).find("windowY=200"), std::string::npos);
    fs::remove(settings);
    AskToClose(display, main);
    EXPECT_EQ(prog.Wait(15000), 0);
    // Closing saves the placement once more.
    EXPECT_NE(ReadFile(settings).find("windowX=300"), std::string::npos) << ReadFile(settings);
  }
  fs::remove(report);
  Process again({exe()}, Env());
  ASSERT_FALSE(WaitReport().empty());
  const Window main = WaitWindow(kTitle);
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(WaitFor([&] { return Position(display, main) == std::make_pair(300, 200); }, 5000))
      << Position(display, main).first << "," << Position(display, main).second;
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(15000), 0);
}

// A client message to the window manager about `w`, as pagers and taskbars send them.
void AskWindowManager(Display* d, Window w, const char* message, long a0, long a1 = 0) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, message, False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = a0;
  ev.xclient.data.l[1] = a1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XFlush(d);
}

long CardinalOf(Display* d, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    value = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return value;
}

// Under a window manager the running window may be minimised or on another workspace; a
// second start exits 0 and brings it back to the front, on the workspace it is on.
TEST_F(PageHost, SecondStartUnderAWindowManagerBringsBackAHiddenWindow) {
  Process wm({"openbox", "--sm-disable"}, {"DISPLAY=" + x.display()});
  const Window root = DefaultRootWindow(display);
  ASSERT_TRUE(
      WaitFor([&] { return CardinalOf(display, root, "_NET_SUPPORTING_WM_CHECK") > 0; }, 10000))
      << "openbox did not start";
  UseFixture("pagehost");
  Process first({exe()}, Env());
  ASSERT_FALSE(WaitReport().empty());
  Window main = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const long active = CardinalOf(display, root, "_NET_ACTIVE_WINDOW");
        if (active <= 0) return false;
        char* name = nullptr;
        bool ok = false;
        if (XFetchName(display, static_cast<Window>(active), &name) && name) {
          ok = std::string(name) == kTitle;
          XFree(name);
        }
        if (ok) main = static_cast<Window>(active);
        return ok;
      },
      15000))
      << "the main window never became the active window";
  auto viewable = [&] {
    XWindowAttributes a;
    return XGetWindowAttributes(display, main, &a) && a.map_state == IsViewable;
  };

  struct Case {
    const char* what;
    std::function<void()> hide;
  };
  const Case cases[] = {
      {"minimised", [&] { AskWindowManager(display, main, "WM_CHANGE_STATE", IconicState); }},
      {"on another workspace", [&] { AskWindowManager(display, main, "_NET_WM_DESKTOP", 1, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.hide();
    ASSERT_TRUE(WaitFor([&] { return !viewable(); }, 5000)) << "the window stayed shown";
    std::string out;
    EXPECT_EQ(RunCapture({exe()}, &out, Env(), 10000), 0);
    EXPECT_TRUE(WaitFor(
        [&] {
          return viewable() &&
                 CardinalOf(display, root, "_NET_ACTIVE_WINDOW") == static_cast<long>(main);
        },
        5000));
    EXPECT_EQ(CardinalOf(display, root, "_NET_CURRENT_DESKTOP"),
              CardinalOf(display, main, "_NET_WM_DESKTOP"));
  }
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(15000), 0);
}

TEST_F(PageHost, SecondStartRaisesTheRunningWindow) {
  UseFixture("pagehost");
  Process first({exe()}, Env());
  ASSERT_FALSE(WaitReport().empty());
  const Window main = WaitWindow(kTitle);
  ASSERT_NE(main, 0u);

  // Another program's window on top, with the focus.
  Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 800, 0, 0, 0);
  XMapRaised(display, other);
  XSync(display, False);
  XSetInputFocus(display, other, RevertToParent, CurrentTime);
  XSync(display, False);
  auto order = [&](Window w) {
    auto all = TopLevels(display);
    return std::find(all.begin(), all.end(), w) - all.begin();
  };
  ASSERT_GT(order(other), order(main));

  std::string out;
  EXPECT_EQ(RunCapture({exe()}, &out, Env(), 10000), 0);
  EXPECT_TRUE(WaitFor([&] { return order(main) > order(other); }, 5000));
  Window focus;
  int revert;
  XGetInputFocus(display, &focus, &revert);
  EXPECT_EQ(focus, main);
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(15000), 0);
}

}  // namespace
}  // namespace pw::test
