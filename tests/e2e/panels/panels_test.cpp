// The main program and its panel processes on a real X server: commands from a panel's page
// reach the main process's engine, strangers on either end of the channel get nothing, and a
// panel dropped on the main window docks back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

#include "xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace pw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kMainTitle[] = "Pulsewright (Free Version 1.0.1)";

// The page both processes load. The main page reports its status and settings whenever they
// change; a panel page runs the test's script once the panel injection has run.
constexpr char kPageTemplate[] = R"(<!doctype html><html><head><style>
body{margin:0;padding:8px;visibility:hidden} .panel-header{height:60px;background:#777}
</style></head><body><main id="dashboard">
<section class="panel" id="p1"><div class="panel-header">Alpha</div><div style="height:200px">A</div></section>
<section class="panel" id="p2"><div class="panel-header">Beta</div></section>
</main><script>
function report(t) { if (window.__testReport) window.__testReport(t); }
function isPanel() { return typeof window.beginWindowDrag === 'function'; }
window.resizeHostWindow = function () {
  if (!isPanel()) return;
  report('panel shown=' + (document.getElementById('p1').style.display) +
         ' hidden=' + document.getElementById('p2').style.display);
  (function () { @PANEL@ })();
};
if (!isPanel()) {
  var last = '';
  var poll = function () {
    Promise.all([getTrackerStatus(), getSettings()]).then(function (r) {
      var s = r[0], g = r[1];
      var line = 'status clicking=' + s.autoClicking + ' hover=' + s.panelHover +
        ' restore=' + (s.restore || []).join('+') + ' reassigning=' + s.reassigning +
        ' sms=' + g.sms + ' sbtn=' + g.sbtn + ' ksms=' + g.ksms;
      if (line !== last || (s.restore || []).length) { last = line; report(line); }
      setTimeout(poll, 25);
    });
  };
  poll();
  (function () { @MAIN@ })();
}
</script></body></html>)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// --- X helpers ---------------------------------------------------------------------------

struct X {
  // Windows come and go while the test looks at them; Xlib's default handler would exit.
  explicit X(const std::string& display) : d(XOpenDisplay(display.c_str())) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~X() {
    if (d) XCloseDisplay(d);
  }
  std::string Title(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                           &data) == Success &&
        data) {
      t.assign(reinterpret_cast<char*>(data), n);
    }
    if (data) XFree(data);
    return t;
  }
  // A mapped top-level window with this exact title.
  std::optional<Window> Find(const std::string& title) {
    Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (XQueryTree(d, root, &r, &p, &kids, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            Title(kids[i]) == title) {
          found = kids[i];
        }
      }
    }
    if (kids) XFree(kids);
    return found;
  }
  struct Geometry {
    int x, y, w, h;
  };
  Geometry Geom(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  // The window asks the window manager for no decoration (title bar, buttons, frame).
  bool Undecorated(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool undecorated = false;
    Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(d, w, hints, 0, 5, False, hints, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32 && n >= 3) {
      const long* v = reinterpret_cast<const long*>(data);
      undecorated = (v[0] & 2) != 0 && v[2] == 0;
    }
    if (data) XFree(data);
    return undecorated;
  }
  int Pid(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    int pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        data && n == 1) {
      pid = static_cast<int>(*reinterpret_cast<long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }
  // A window with this exact title at any depth (under a window manager, inside its frame),
  // mapped or not.
  std::optional<Window> FindAny(const std::string& title, Window under = 0) {
    if (!under) under = DefaultRootWindow(d);
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (XQueryTree(d, under, &r, &p, &kids, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        if (Title(kids[i]) == title) found = kids[i];
        if (!found) found = FindAny(title, kids[i]);
      }
    }
    if (kids) XFree(kids);
    return found;
  }
  bool Viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  }
  long RootCardinal(const char* name) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32) {
      value = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return value;
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XFlush(d);
  }
  Display* d;
};

// Counts the button presses anyone injects, as the X server reports them raw.
struct ClickCounter {
  explicit ClickCounter(const std::string& display) : x(display) {
    int event, error;
    if (!XQueryExtension(x.d, "XInputExtension", &opcode, &event, &error)) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(x.d, DefaultRootWindow(x.d), &mask, 1);
    XSync(x.d, False);
  }
  int Drain() {
    while (XPending(x.d)) {
      XEvent ev;
      XNextEvent(x.d, &ev);
      if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode &&
          XGetEventData(x.d, &ev.xcookie)) {
        if (ev.xcookie.evtype == XI_RawButtonPress) ++presses;
        XFreeEventData(x.d, &ev.xcookie);
      }
    }
    return presses;
  }
  X x;
  int opcode = 0;
  int presses = 0;
};

// --- fixture -----------------------------------------------------------------------------

struct Panels : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    exe = app.path() + "/pulsewright";
    CopyProgram(PW_EXECUTABLE, exe);
    fs::create_directories(app.path() + "/ui");
    mainReport = app.path() + "/main.report";
    panelReport = app.path() + "/panel.report";
    pipePath = runtime.path() + "/Pulsewright/PulsewrightIPC";
  }

  void WritePage(const std::string& mainJs, const std::string& panelJs) {
    WriteFile(app.path() + "/ui/index.html",
              Replace(Replace(kPageTemplate, "@MAIN@", mainJs), "@PANEL@", panelJs));
  }

  std::vector<std::string> Env(const std::string& report) const {
    std::vector<std::string> env = IsolatedProgramEnv(xvfb.display(), data.path(), runtime.path());
    env.push_back("PULSEWRIGHT_TEST_REPORT=" + report);
    return env;
  }

  std::unique_ptr<Process> StartMain() {
    auto p = std::make_unique<Process>(std::vector<std::string>{exe}, Env(mainReport));
    // Up once its page reports and its server answers.
    EXPECT_TRUE(WaitFor([&] { return !Lines(mainReport).empty() && fs::exists(pipePath); }, 20000))
        << "main page reported nothing or its socket is missing";
    return p;
  }

  std::unique_ptr<Process> StartPanel(const std::string& launchText) {
    return std::make_unique<Process>(std::vector<std::string>{exe, "--child", launchText},
                                     Env(panelReport));
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  bool MainSaw(const std::string& part, int timeoutMs = 10000) {
    return WaitFor([&] { return Has(Lines(mainReport), part); }, timeoutMs);
  }
  // The panel page of a panel the main process started reports into the main's report file.
  bool DetachedPanelPageReady() { return MainSaw("panel shown=block hidden=none"); }
  bool PanelSaw(const std::string& part, int timeoutMs = 10000) {
    return WaitFor([&] { return Has(Lines(panelReport), part); }, timeoutMs);
  }

  Xvfb xvfb;
  TempDir app, data, runtime;
  std::string exe, mainReport, panelReport, pipePath;
};

TEST_F(Panels, PanelWindowOpensFramelessAtItsPositionWithOnePanel) {
  WritePage("", "");
  auto panel = StartPanel("\"Alpha|p1|900|300|ember\"");
  X x(xvfb.display());
  std::optional<Window> w;
  ASSERT_TRUE(WaitFor([&] { return (w = x.Find("Pulsewright - Alpha")).has_value(); }, 20000));
  ASSERT_TRUE(PanelSaw("panel shown=block hidden=none"));
  EXPECT_TRUE(WaitFor([&] { return x.Geom(*w).x == 750 && x.Geom(*w).y == 280; }, 5000))
      << x.Geom(*w).x << "," << x.Geom(*w).y;
  EXPECT_TRUE(x.Undecorated(*w));
  // SIGTERM is a clean end.
  panel->Signal(SIGTERM);
  EXPECT_EQ(panel->Wait(10000), 0);
}

// Under a window manager a panel window is mapped every time (it used to be hidden right after
// its first map request, and the window manager could take the withdrawal last), and it opens
// inside the screen even when asked for at an edge or a corner.
TEST_F(Panels, PanelWindowAlwaysShowsOnTheScreenUnderAWindowManager) {
  X x(xvfb.display());
  Process wm({"openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()});
  ASSERT_TRUE(WaitFor([&] { return x.RootCardinal("_NET_SUPPORTING_WM_CHECK") > 0; }, 10000))
      << "openbox did not start";
  WritePage("", "");
  struct Case {
    int x, y;
  };
  const Case kCases[] = {{900, 300}, {1915, 1075}, {2, 2}, {1300, 700}};
  for (int round = 0; round < 12; ++round) {
    const Case& c = kCases[round % std::size(kCases)];
    SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    auto panel =
        StartPanel("Alpha|p1|" + std::to_string(c.x) + "|" + std::to_string(c.y) + "|ember");
    std::optional<Window> w;
    EXPECT_TRUE(WaitFor(
        [&] {
          w = x.FindAny("Pulsewright - Alpha");
          return w && x.Viewable(*w);
        },
        8000))
        << "the panel window was never mapped";
    if (w) {
      const auto g = x.Geom(*w);
      EXPECT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.w <= 1920 && g.y + g.h <= 1080)
          << g.x << "," << g.y << " " << g.w << "x" << g.h;
    }
    panel->Signal(SIGTERM);
    EXPECT_EQ(panel->Wait(10000), 0);
  }
}

// A desktop that never shows the panel's window (here a window manager that takes every map
// request and answers none): the panel process tells the main page and ends.
TEST_F(Panels, PanelWindowTheDesktopNeverShowsIsReportedToTheMainPage) {
  WritePage("window.pwPanelNotShown = function (name) { report('not shown ' + name); };", "");
  auto main = StartMain();
  X x(xvfb.display());
  XSelectInput(x.d, DefaultRootWindow(x.d), SubstructureRedirectMask);
  XSync(x.d, False);
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  EXPECT_EQ(panel->Wait(20000), 1);
  EXPECT_TRUE(MainSaw("not shown p1", 5000));
  ASSERT_FALSE(x.FindAny("Pulsewright - Alpha") && x.Viewable(*x.FindAny("Pulsewright - Alpha")));
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
}

TEST_F(Panels, CloseThisWindowEndsThePanelCleanly) {
  WritePage("", "report('closing'); closeThisWindow();");
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(PanelSaw("closing", 20000));
  EXPECT_EQ(panel->Wait(10000), 0);
}

TEST_F(Panels, PanelStartReachesTheEngineAndClicksHappen) {
  WritePage("", R"(
    updateSpammer(0, 0, 0, 20, 0, 0, 1, 10, 0).then(function () { return startSpammer(); })
      .then(function () { report('started'); });
    setTimeout(function () { stopSpammer().then(function () { report('stopped'); }); }, 800);)");
  auto main = StartMain();
  X x(xvfb.display());
  x.MoveTo(1800, 1000);  // the clicks land on the bare root window
  ClickCounter clicks(xvfb.display());
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(MainSaw("status clicking=true"));
  ASSERT_TRUE(PanelSaw("stopped"));
  ASSERT_TRUE(MainSaw("clicking=false hover=false restore= reassigning= sms=20"));
  EXPECT_GT(clicks.Drain(), 5);
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
}

TEST_F(Panels, SettingsFromAPanelShowInGetSettingsAndOverlongOnesAreDropped) {
  // 512 bytes in all ("updateSpammer|" is 14): dropped. 511: applied.
  WritePage("", R"(
    function pad(text, total) { while (text.length + 14 < total) text += ' '; return text; }
    updateSpammer(pad('0,0,0,333,2,0,1,10,0', 512)).then(function () {
      return updateKeySpam('0,0,0,44,1,10');
    }).then(function () {
      return updateSpammer(pad('0,0,0,222,1,0,1,10,0', 511));
    }).then(function () { report('sent'); });)");
  auto main = StartMain();
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(PanelSaw("sent"));
  ASSERT_TRUE(MainSaw("sms=222 sbtn=1 ksms=44"));
  EXPECT_FALSE(Has(Lines(mainReport), "sms=333"));
}

// A panel page reads what the main process holds, not the page's defaults: the settings the
// main page set and the key spammer's keys.
TEST_F(Panels, PanelPageReadsTheLiveSettingsAndState) {
  WritePage(R"(updateSpammer(0, 0, 0, 0, 0, 0, 0, 3, 1).then(function () { report('set'); });)",
            R"(Promise.all([getSettings(), getTrackerStatus()]).then(function (r) {
                 report('panel read sms=' + r[0].sms + ' rptMode=' + r[0].rptMode + ' rptTimes=' +
                        r[0].rptTimes + ' locMode=' + r[0].locMode + ' keys=' +
                        r[1].keySpamTargets.join('+') + ' restore=' + r[1].restore.length);
               });)");
  auto main = StartMain();
  ASSERT_TRUE(MainSaw("set"));
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  EXPECT_TRUE(PanelSaw("panel read sms=0 rptMode=0 rptTimes=3 locMode=1 keys=Space restore=0"))
      << ReadFile(panelReport);
  panel->Signal(SIGTERM);
  EXPECT_EQ(panel->Wait(10000), 0);
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
}

// Every setting of the docked panels travels: the natural timing, the click sequence and the
// key spammer's typed text (its longest, 1000 bytes, is far beyond an ordinary message), and
// the panel reads each back from the main process.
TEST_F(Panels, PanelChangesAndReadsTimingSequenceAndTypedText) {
  WritePage("", R"(
    var text = ''; for (var i = 0; i < 500; i++) text += '\u00e9';
    setTiming(11, 22, 3, 4, 5000, 6000, '77').then(function () {
      return setKeySpamText(1, encodeURIComponent(text));
    }).then(function () { return pickSequencePoint(1); }).then(function () {
      return Promise.all([getTiming(), getKeySpamText(), getClickSequence()]);
    }).then(function (r) {
      report('panel timing=' + r[0].autoJitterMs + ',' + r[0].keySpamJitterMs + ',' +
             r[0].autoStopAfterMs + ',' + r[0].seed + ' text=' + r[1].on + ',' +
             (r[1].text === text) + ' picking=' + r[2].picking + ' cap=' + r[2].cap);
    });)");
  auto main = StartMain();
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  EXPECT_TRUE(PanelSaw("panel timing=11,22,5000,77 text=true,true picking=true cap=64"))
      << ReadFile(panelReport);
  panel->Signal(SIGTERM);
  EXPECT_EQ(panel->Wait(10000), 0);
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
}

// The macro editor of a detached panel shows and changes the recording the main page's editor
// holds: the panel reads the rows, moves an event, and the main page sees the move and undoes
// it from the same history; an edit too long for one message changes nothing.
TEST_F(Panels, PanelMacroEditorEditsTheMainRecordingWithOneHistory) {
  WritePage(R"(
    editMacro('insert', 0, 0, 0.5, 10, 20, 0, 0, 0, 0).then(function () {
      return editMacro('insert', 1, 0, 1.25, 30, 40, 0, 0, 0, 0);
    }).then(function () { report('made'); watch(); });
    var seen = '', undone = false;
    function watch() {
      getMacroEvents(0, 200).then(function (r) {
        var line = 'main rows=' + JSON.stringify(r.rows) + ' undo=' + r.canUndo + ' redo=' + r.canRedo;
        if (line !== seen) { seen = line; report(line); }
        if (!undone && r.rows[1][2] === 77) {
          undone = true;
          editMacro('undo').then(function (u) { report('main undo ok=' + u.ok); });
        }
        setTimeout(watch, 50);
      });
    })",
            R"(
    getMacroEvents(0, 200).then(function (r) {
      report('panel read count=' + r.count + ' duration=' + r.duration + ' rows=' + JSON.stringify(r.rows));
      var long = ''; while (long.length < 600) long += '1,';
      return editMacro('delete', 0, long);
    }).then(function (r) {
      report('panel long=' + String(r));
      return editMacro('position', 1, 77, 88);
    }).then(function (r) {
      report('panel edit ok=' + r.ok + ' count=' + r.count + ' canUndo=' + r.canUndo);
      (function back() {
        getMacroEvents(0, 200).then(function (q) {
          if (q.rows[1][2] === 30 && q.canRedo) report('panel sees the undo');
          else setTimeout(back, 50);
        });
      })();
    });)");
  auto main = StartMain();
  ASSERT_TRUE(MainSaw("made"));
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  EXPECT_TRUE(PanelSaw(
      "panel read count=2 duration=1.25 rows=[[0,0.5,10,20,0,0,0,0],[0,1.25,30,40,0,0,0,0]]"))
      << ReadFile(panelReport);
  EXPECT_TRUE(PanelSaw("panel long=undefined")) << ReadFile(panelReport);
  EXPECT_TRUE(PanelSaw("panel edit ok=true count=2 canUndo=true")) << ReadFile(panelReport);
  EXPECT_TRUE(MainSaw("main rows=[[0,0.5,10,20,0,0,0,0],[0,1.25,77,88,0,0,0,0]] undo=true"))
      << ReadFile(mainReport);
  EXPECT_TRUE(MainSaw("main undo ok=true"));
  EXPECT_TRUE(PanelSaw("panel sees the undo")) << ReadFile(panelReport);
  // The event the long edit named is still there.
  EXPECT_FALSE(Has(Lines(mainReport), "main rows=[[0,1.25")) << ReadFile(mainReport);
  panel->Signal(SIGTERM);
  EXPECT_EQ(panel->Wait(10000), 0);
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
}

// The recorder's panel steers the recorder and the player of the main process: its options,
// a recording started and stopped, and the pause key's reassignment.
// The real page in both processes: the main window detaches the macro recorder, and the
// recorder's window opens its editor (growing to hold it), moves an event through the editor's
// fields, and gets its size back on close; the main process holds the moved event.
TEST_F(Panels, RealRecorderPanelEditsTheMainRecordingThroughItsEditor) {
  fs::copy(fs::path(PW_EXECUTABLE).parent_path() / "ui", app.path() + "/ui",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string mainScript = app.path() + "/main.js", panelScript = app.path() + "/panel.js";
  WriteFile(mainScript, R"JS((function () {
    function report(t) { window.__testReport(t); }
    var seen = '';
    function watch() {
      getMacroEvents(0, 10).then(function (r) {
        var line = 'main rows=' + JSON.stringify(r.rows);
        if (line !== seen) { seen = line; report(line); }
        setTimeout(watch, 100);
      });
    }
    function go() {
      if (typeof window.editMacro !== 'function') { setTimeout(go, 50); return; }
      editMacro('insert', 0, 0, 0.5, 10, 20, 0, 0, 0, 0).then(function () {
        return editMacro('insert', 1, 0, 1.25, 30, 40, 0, 0, 0, 0);
      }).then(function () {
        document.querySelector('#panel-tracker .btn-detach').click();
        report('main detached');
        watch();
      });
    }
    setTimeout(go, 500);
  })();)JS");
  WriteFile(panelScript, R"JS((function () {
    function report(t) { window.__testReport(t); }
    function $(id) { return document.getElementById(id); }
    function when(test, then) { if (test()) then(); else setTimeout(function () { when(test, then); }, 50); }
    function row(i, pattern) {
      var r = document.querySelector('#me-list .me-row[data-index="' + i + '"]');
      return r && pattern.test(r.textContent) ? r : null;
    }
    when(function () { return $('macro-edit') && $('macro-edit').offsetParent !== null; }, function () {
      report('panel edit button w=' + window.innerWidth + ' import=' + ($('macro-import').offsetParent !== null));
      $('macro-edit').click();
      when(function () { return row(1, /Move to 30, 40/); }, function () {
        row(1, /Move/).dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        $('me-x').value = '77'; $('me-y').value = '88';
        $('me-pos-apply').click();
        when(function () { return row(1, /Move to 77, 88/); }, function () {
          report('panel edited');
          setTimeout(function () { $('me-close').click(); report('panel closed'); }, 300);
        });
      });
    });
  })();)JS");
  std::vector<std::string> env = Env(mainReport);
  env.push_back("PULSEWRIGHT_TEST_PAGE_SCRIPT=" + mainScript);
  env.push_back("PULSEWRIGHT_TEST_PANEL_SCRIPT=" + panelScript);
  Process main({exe}, env);
  ASSERT_TRUE(MainSaw("main detached", 20000)) << ReadFile(mainReport);
  X x(xvfb.display());
  std::optional<Window> w;
  ASSERT_TRUE(
      WaitFor([&] { return (w = x.Find("Pulsewright - Macro recorder")).has_value(); }, 10000));
  ASSERT_TRUE(MainSaw("panel edit button w=", 20000)) << ReadFile(mainReport);
  EXPECT_TRUE(MainSaw("import=false")) << "importing stays in the main window";
  int panelWidth = 0;
  for (const std::string& line : Lines(mainReport)) {
    if (auto at = line.find("panel edit button w="); at != std::string::npos) {
      panelWidth = std::stoi(line.substr(at + 20));
    }
  }
  EXPECT_LT(panelWidth, 576);
  EXPECT_TRUE(WaitFor([&] { return x.Geom(*w).w == 576; }, 5000)) << x.Geom(*w).w;
  EXPECT_TRUE(MainSaw("panel edited")) << ReadFile(mainReport);
  EXPECT_TRUE(MainSaw("main rows=[[0,0.5,10,20,0,0,0,0],[0,1.25,77,88,0,0,0,0]]"))
      << ReadFile(mainReport);
  EXPECT_TRUE(MainSaw("panel closed")) << ReadFile(mainReport);
  EXPECT_TRUE(WaitFor([&] { return x.Geom(*w).w == panelWidth; }, 5000)) << x.Geom(*w).w;
  main.Signal(SIGTERM);
  EXPECT_EQ(main.Wait(15000), 0);
}

TEST_F(Panels, PanelRecorderCommandsReachTheEngine) {
  WritePage("", R"(
    function until(state, then) {
      getTrackerStatus().then(function (s) {
        if (s.state === state) then(); else setTimeout(function () { until(state, then); }, 50);
      });
    }
    setRecordFilters(0, 1, 1, 1, 0).then(function () { return setPlaybackOptions(3, 1, 250); })
      .then(function () { return setPlayRepeat(4); })
      .then(function () { return recordStart(); })
      .then(function () {
        until('Recording', function () {
          report('panel recording');
          recordStop().then(function () {
            until('Idle', function () {
              Promise.all([getSettings(), getPlayback()]).then(function (r) {
                report('panel options tmv=' + r[0].tmv + ' tclk=' + r[0].tclk + ' tspd=' + r[0].tspd +
                       ' tloop=' + r[0].tloop + ' tloopMs=' + r[0].tloopMs + ' repeat=' + r[1].repeat);
                reassignKey('pause');
              });
            });
          });
        });
      });)");
  auto main = StartMain();
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  EXPECT_TRUE(PanelSaw("panel recording")) << ReadFile(panelReport);
  EXPECT_TRUE(PanelSaw("panel options tmv=false tclk=true tspd=3 tloop=true tloopMs=250 repeat=4"))
      << ReadFile(panelReport);
  EXPECT_TRUE(MainSaw("reassigning=pause")) << ReadFile(mainReport);
  panel->Signal(SIGTERM);
  EXPECT_EQ(panel->Wait(10000), 0);
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
}

TEST_F(Panels, ReassignUnlockOverTheChannelChangesNothing) {
  WritePage("", R"(
    reassignKey('unlock').then(function () { report('unlock sent'); });
    setTimeout(function () { reassignKey('play'); }, 600);)");
  auto main = StartMain();
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(PanelSaw("unlock sent"));
  ASSERT_TRUE(MainSaw("reassigning=play"));
  EXPECT_FALSE(Has(Lines(mainReport), "reassigning=unlock"));
}

TEST_F(Panels, NextRunReplacesTheSocketACrashedRunLeft) {
  WritePage("",
            "updateSpammer(0, 0, 0, 77, 0, 0, 1, 10, 0).then(function () { report('sent'); });");
  {
    auto crashed = StartMain();
    crashed->Signal(SIGKILL);
    crashed->Wait(5000);
  }
  ASSERT_TRUE(fs::exists(pipePath));
  fs::remove(mainReport);
  auto main = StartMain();
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(PanelSaw("sent", 20000));
  EXPECT_TRUE(MainSaw("sms=77"));
}

TEST_F(Panels, ClientOfAnotherExecutableIsDroppedUnread) {
  WritePage("", "");
  auto main = StartMain();
  std::string out;
  EXPECT_EQ(RunCapture({PW_FOREIGN_PEER, "client", pipePath, "startSpammer|"}, &out, {}, 10000), 0);
  EXPECT_EQ(out, "closed\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(Has(Lines(mainReport), "clicking=true"));
}

TEST_F(Panels, ServerOfAnotherExecutableReceivesNothing) {
  WritePage("", "startSpammer().then(function () { report('sent'); });");
  fs::create_directories(runtime.path() + "/Pulsewright");
  fs::permissions(runtime.path() + "/Pulsewright", fs::perms::owner_all);
  const std::string out = app.path() + "/peer.out";
  Process peer({PW_FOREIGN_PEER, "server", pipePath}, {}, out);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(out) == "listening\n"; }, 5000));
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(PanelSaw("sent", 20000));
  EXPECT_EQ(peer.Wait(10000), 0);
  EXPECT_EQ(ReadFile(out), "listening\n<nothing>\n");
}

TEST_F(Panels, CommandWithoutMainProcessReturnsAtOnce) {
  WritePage("", R"(
    var t0 = performance.now(), n = 0;
    (function next() {
      if (n++ === 20) { report('took ' + Math.round(performance.now() - t0)); return; }
      startSpammer().then(next);
    })();)");
  auto panel = StartPanel("Alpha|p1|900|300|ember");
  ASSERT_TRUE(PanelSaw("took ", 20000));
  const std::string line = Lines(panelReport).back();
  const int ms = std::stoi(line.substr(line.find("took ") + 5));
  EXPECT_LT(ms, 1000) << line;  // twenty page calls, each one a failed connect
}

TEST_F(Panels, DropOnTheMainWindowClosesThePanelAndTheMainPageRestoresItOnce) {
  WritePage("detachPanel('panel-a', 'Alpha', 'p1', 900, 300, 'ember');", "");
  auto main = StartMain();
  X x(xvfb.display());
  std::optional<Window> panelWin, mainWin;
  ASSERT_TRUE(
      WaitFor([&] { return (panelWin = x.Find("Pulsewright - Alpha")).has_value(); }, 20000));
  ASSERT_TRUE(WaitFor([&] { return (mainWin = x.Find(kMainTitle)).has_value(); }, 5000));
  // The window maps first and is placed right after.
  ASSERT_TRUE(
      WaitFor([&] { return x.Geom(*panelWin).x == 750 && x.Geom(*panelWin).y == 280; }, 5000));
  ASSERT_TRUE(DetachedPanelPageReady());
  const auto pg = x.Geom(*panelWin);
  const auto mg = x.Geom(*mainWin);

  // First a drop outside: the panel stays where it was dropped.
  x.MoveTo(pg.x + 60, pg.y + 20);
  std::this_thread::sleep_for(300ms);
  x.Button(true);
  std::this_thread::sleep_for(300ms);
  for (int i = 1; i <= 10; ++i) {
    x.MoveTo(pg.x + 60 + 20 * i, pg.y + 20 + 10 * i);
    std::this_thread::sleep_for(20ms);
  }
  x.Button(false);
  ASSERT_TRUE(WaitFor([&] { return x.Geom(*panelWin).x == pg.x + 200; }, 3000));
  EXPECT_EQ(x.Geom(*panelWin).y, pg.y + 100);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(x.Find("Pulsewright - Alpha"));

  // Then onto the main window: hover shows in the main status, the drop closes the panel.
  const auto p2 = x.Geom(*panelWin);
  x.MoveTo(p2.x + 60, p2.y + 20);
  std::this_thread::sleep_for(200ms);
  x.Button(true);
  std::this_thread::sleep_for(300ms);
  const int tx = mg.x + mg.w / 2, ty = mg.y + mg.h / 2;
  for (int i = 1; i <= 20; ++i) {
    x.MoveTo(p2.x + 60 + (tx - p2.x - 60) * i / 20, p2.y + 20 + (ty - p2.y - 20) * i / 20);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(MainSaw("hover=true", 5000));
  x.Button(false);
  ASSERT_TRUE(WaitFor([&] { return !x.Find("Pulsewright - Alpha"); }, 5000));
  ASSERT_TRUE(MainSaw("restore=panel-a"));
  std::this_thread::sleep_for(500ms);  // a score of later status reports
  const auto lines = Lines(mainReport);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("restore=panel-a") != std::string::npos;
                          }),
            1);
  EXPECT_NE(lines.back().find("hover=false restore= "), std::string::npos) << lines.back();
}

TEST_F(Panels, QuittingTheMainProgramEndsItsPanels) {
  WritePage(
      "detachPanel('panel-a', 'Alpha', 'p1', 900, 300, 'ember');"
      "detachPanel('panel-b', 'Beta', 'p2', 900, 700, 'ember');",
      "");
  auto main = StartMain();
  X x(xvfb.display());
  std::optional<Window> a, b;
  ASSERT_TRUE(WaitFor(
      [&] {
        return (a = x.Find("Pulsewright - Alpha")).has_value() &&
               (b = x.Find("Pulsewright - Beta")).has_value();
      },
      20000));
  const int pa = x.Pid(*a), pb = x.Pid(*b);
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  main->Signal(SIGTERM);
  EXPECT_EQ(main->Wait(15000), 0);
  // Ended and reaped by the main process: no process, not even a zombie, is left.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pa)));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pb)));
}

}  // namespace
}  // namespace pw::test
