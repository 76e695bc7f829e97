// An edited recording plays back as edited: the real program loads a recording, its page edits
// it through the editor's page functions (delete, position, delay, and an undone insert), plays
// it, and an XI2 listener sees what the player sends. The edit is in the session file afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "persistence/session.h"
#include "x11_harness.h"
#include "xvfb.h"

// Last: Xlib's macros clash with the test framework.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

// Runs once the page is up: the edits, each reply reported, then Play.
constexpr char kEditScript[] = R"JS(
(function () {
  function go() {
    if (typeof window.editMacro !== 'function' || typeof window.playStart !== 'function') {
      setTimeout(go, 50); return;
    }
    var steps = [
      ['delete', 1, 3],                                // the click goes
      ['position', 4, 321, 654],                       // the last move lands elsewhere
      ['delay', 2, 1.0],                               // the key press waits a second
      ['insert', 5, 0, 9, 5, 5, 0, 0, 0, 0],           // a stray move, then taken back
      ['undo']
    ];
    var replies = [];
    (function next(i) {
      if (i === steps.length) {
        window.__testReport('edits ' + JSON.stringify(replies) + '|');
        window.playStart();
        return;
      }
      window.editMacro.apply(window, steps[i]).then(function (r) { replies.push(r); next(i + 1); });
    })(0);
  }
  setTimeout(go, 300);
})();
)JS";

struct EditedPlayback : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    report = data.path() + "/report.txt";
    script = data.path() + "/edit.js";
    WriteFile(script, kEditScript);
    std::filesystem::create_directories(data.path() + "/Pulsewright");
    EngineState s;
    Profile p{kDefaultProfileName, "", {}};
    p.events = {
        {EventKind::MouseMove, 0.05, 100, 100, 0, 0, 0, 0},
        {EventKind::MouseButton, 0.10, 100, 100, 2, 0, 0, 0},
        {EventKind::MouseButton, 0.15, 100, 100, 4, 0, 0, 0},
        {EventKind::MouseMove, 0.20, 200, 200, 0, 0, 0, 0},
        {EventKind::Key, 0.25, 0, 0, 0, 65, 1, 0},
        {EventKind::Key, 0.30, 0, 0, 0, 65, 0, 0},
        {EventKind::MouseMove, 0.35, 300, 300, 0, 0, 0, 0},
    };
    s.profiles.push_back(p);
    SessionStore store;
    store.path = SessionPath();
    ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  std::string SessionPath() const { return data.path() + "/Pulsewright/session.dat"; }
  std::string StatusText() const { return ReadFile(data.path() + "/Pulsewright/status.txt"); }

  Xvfb x;
  Display* display = nullptr;
  TempDir data, runtime;
  std::string report, script;
};

TEST_F(EditedPlayback, PlaysWhatTheEditorLeft) {
  RawListener raw;
  std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
  env.insert(env.end(),
             {"XDG_DATA_HOME=" + data.path() + "/share", "PULSEWRIGHT_TEST_REPORT=" + report,
              "PULSEWRIGHT_TEST_PAGE_SCRIPT=" + script});
  Process prog({PW_EXECUTABLE}, env);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(report).find("edits ") != std::string::npos; }, 20000))
      << ReadFile(report);
  // The report holds the replies as one JSON string: its quotes arrive escaped.
  std::string edits = ReadFile(report);
  std::erase(edits, '\\');
  EXPECT_NE(
      edits.find(
          R"(edits [{"ok":true,"count":5,"duration":0.35,"canUndo":true,"canRedo":false,"busy":""},)"
          R"({"ok":true,"count":5,"duration":0.35,"canUndo":true,"canRedo":false,"busy":""},)"
          R"({"ok":true,"count":5,"duration":1.3,"canUndo":true,"canRedo":false,"busy":""},)"
          R"({"ok":true,"count":6,"duration":9,"canUndo":true,"canRedo":false,"busy":""},)"
          R"({"ok":true,"count":5,"duration":1.3,"canUndo":true,"canRedo":true,"busy":""}])"),
      std::string::npos)
      << edits;
  // Played to the end: the key press a second after the move before it, no click at all, and
  // the pointer where the edited last move put it.
  const unsigned keyA = XKeysymToKeycode(display, XK_a);
  ASSERT_TRUE(WaitFor(
      [&] { return raw.Count(XI_RawKeyRelease, static_cast<int>(keyA), true) == 1; }, 8000));
  ASSERT_TRUE(
      WaitFor([&] { return StatusText().find("\"state\":\"Idle\"") != std::string::npos; }, 8000))
      << StatusText();
  EXPECT_EQ(raw.Count(XI_RawKeyPress, static_cast<int>(keyA), true), 1u);
  EXPECT_EQ(raw.Count(XI_RawButtonPress, 1, true), 0u) << "the deleted click was played";
  std::int64_t firstMove = -1, keyPress = -1;
  for (const RawListener::Event& e : raw.Events()) {
    if (!e.injected) continue;
    if (e.evtype == XI_RawMotion && firstMove < 0) firstMove = e.at;
    if (e.evtype == XI_RawKeyPress && e.detail == static_cast<int>(keyA)) keyPress = e.at;
  }
  ASSERT_GE(firstMove, 0);
  ASSERT_GE(keyPress, 0);
  const double gap = static_cast<double>(keyPress - firstMove) / 1e9;
  EXPECT_GT(gap, 1.05) << "recorded 0.2 s after the first move, edited to 1.15 s";
  EXPECT_LT(gap, 1.6);
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy,
                      &mask);
        return rx == 321 && ry == 654;
      },
      3000))
      << rx << "," << ry;

  prog.Signal(SIGTERM);
  ASSERT_EQ(prog.Wait(10000), 0);
  EngineState saved;
  ASSERT_TRUE(LoadSessionFrom(saved, SessionPath()));
  ASSERT_FALSE(saved.profiles.empty());
  const std::vector<UnifiedEvent> want = {
      {EventKind::MouseMove, 0.05, 100, 100, 0, 0, 0, 0},
      {EventKind::MouseMove, 0.20, 200, 200, 0, 0, 0, 0},
      {EventKind::Key, 1.20, 0, 0, 0, 65, 1, 0},
      {EventKind::Key, 1.25, 0, 0, 0, 65, 0, 0},
      {EventKind::MouseMove, 1.30, 321, 654, 0, 0, 0, 0},
  };
  ASSERT_EQ(saved.profiles[0].events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    UnifiedEvent got = saved.profiles[0].events[i];
    EXPECT_NEAR(got.time, want[i].time, 1e-6) << i;
    got.time = want[i].time;
    EXPECT_EQ(got, want[i]) << i;
  }
}

}  // namespace
}  // namespace pw::test
