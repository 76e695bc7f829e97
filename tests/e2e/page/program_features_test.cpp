// The real program, steered through its page the way the page's own controls steer it (repeat,
// pause and resume, natural timing, click sequences, typed text), observed from outside: an XI2
// listener for what the program injects, a window of the test's own for where clicks land and
// what text arrives. Each case starts the program on a session of its own, with the steps the
// page runs once it is up.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "persistence/session.h"
#include "x11_harness.h"
#include "xvfb.h"

// Last: Xlib's macros clash with the test framework.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

// Runs window.__steps in order once the page functions exist:
//   ['call', name, args...]      a page function, waiting for its answer
//   ['until', name, field, n]    asks `name` every 10 ms until its answer's field reaches n
//   ['report', name]             reports the answer of `name`
//   ['mark', text]               reports the text
//   ['blur']                     waits until the page's window has lost the keyboard focus
//   ['sleep', ms]                waits
// and reports 'steps done' (or the step that failed) through __testReport.
constexpr char kRunner[] = R"JS(
(function () {
  function go() {
    if (typeof window.startSpammer !== 'function' || typeof window.getPlayback !== 'function') {
      setTimeout(go, 50); return;
    }
    (function next(i) {
      if (i === window.__steps.length) { window.__testReport('steps done'); return; }
      var s = window.__steps[i];
      var fail = function (e) { window.__testReport('step ' + i + ' failed: ' + e); };
      if (s[0] === 'call') {
        window[s[1]].apply(window, s.slice(2)).then(function () { next(i + 1); }, fail);
      } else if (s[0] === 'until') {
        (function ask() {
          window[s[1]]().then(function (r) {
            if (r[s[2]] >= s[3]) next(i + 1); else setTimeout(ask, 10);
          }, fail);
        })();
      } else if (s[0] === 'report') {
        window[s[1]]().then(function (r) {
          window.__testReport(s[1] + ' ' + JSON.stringify(r)); next(i + 1);
        }, fail);
      } else if (s[0] === 'blur') {
        (function wait() { if (document.hasFocus()) setTimeout(wait, 10); else next(i + 1); })();
      } else if (s[0] === 'mark') {
        window.__testReport(s[1]); next(i + 1);
      } else if (s[0] === 'sleep') {
        setTimeout(function () { next(i + 1); }, s[1]);
      }
    })(0);
  }
  setTimeout(go, 200);
})();
)JS";

constexpr std::uint32_t kVkShift = 16, kVkA = 65, kVkB = 66;

UnifiedEvent Key(double t, std::uint32_t vk, bool down) {
  return {EventKind::Key, t, 0, 0, 0, vk, static_cast<std::uint8_t>(down ? 1 : 0), 0};
}

struct ProgramFeatures : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    shift = static_cast<int>(XKeysymToKeycode(display, XK_Shift_L));
    a = static_cast<int>(XKeysymToKeycode(display, XK_a));
    b = static_cast<int>(XKeysymToKeycode(display, XK_b));
    raw = std::make_unique<RawListener>();
    std::filesystem::create_directories(data.path() + "/Pulsewright");
  }
  void TearDown() override {
    prog.reset();
    raw.reset();
    if (display) XCloseDisplay(display);
  }

  // The session the program starts with: one profile with this recording and the tool
  // settings `setup` leaves in a fresh engine state (what the page cannot set by itself: a
  // fixed point, the points of a sequence, both picked by clicking).
  void Seed(std::vector<UnifiedEvent> recording, const std::function<void(EngineState&)>& setup) {
    EngineState s;
    s.profiles.push_back(Profile{kDefaultProfileName, "", std::move(recording)});
    if (setup) setup(s);
    SaveToolSettingsToProfile(s);
    SessionStore store;
    store.path = data.path() + "/Pulsewright/session.dat";
    ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  }

  // Starts the program with the page steps (a JSON array text) and waits until it ran them.
  void Run(const std::string& steps, const std::string& until = "step") {
    const std::string script = data.path() + "/steps.js";
    WriteFile(script, "window.__steps = " + steps + ";\n" + kRunner);
    ConfirmFastStarts(data.path());
    std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
    env.insert(env.end(),
               {"XDG_DATA_HOME=" + data.path() + "/share", "PULSEWRIGHT_TEST_REPORT=" + Report(),
                "PULSEWRIGHT_TEST_PAGE_SCRIPT=" + script});
    prog = std::make_unique<Process>(std::vector<std::string>{PW_EXECUTABLE}, env);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Report()).find(until) != std::string::npos; }, 30000))
        << "the page never ran its steps";
    ASSERT_EQ(ReadFile(Report()).find("failed"), std::string::npos) << ReadFile(Report());
  }
  std::string Report() const { return data.path() + "/report.txt"; }
  std::string StatusText() const { return ReadFile(data.path() + "/Pulsewright/status.txt"); }
  bool Idle() const { return StatusText().find("\"state\":\"Idle\"") != std::string::npos; }

  // Injected key transitions: +keycode for a press, -keycode for a release, with their times.
  std::vector<std::pair<int, std::int64_t>> InjectedKeys() {
    std::vector<std::pair<int, std::int64_t>> out;
    for (const RawListener::Event& e : raw->Events()) {
      if (!e.injected) continue;
      if (e.evtype == XI_RawKeyPress) out.emplace_back(e.detail, e.at);
      if (e.evtype == XI_RawKeyRelease) out.emplace_back(-e.detail, e.at);
    }
    return out;
  }
  std::vector<int> InjectedKeyCodes() {
    std::vector<int> out;
    for (const auto& [code, at] : InjectedKeys()) out.push_back(code);
    return out;
  }

  Xvfb x{1280, 1024};
  Display* display = nullptr;
  TempDir data, runtime;
  std::unique_ptr<RawListener> raw;  // on this test's display, so made in SetUp
  std::unique_ptr<Process> prog;
  int shift = 0, a = 0, b = 0;
};

TEST_F(ProgramFeatures, RepeatPlaysTheRecordingThatManyTimes) {
  struct Case {
    int repeat;
  };
  for (const Case c : {Case{1}, Case{3}}) {
    SCOPED_TRACE("repeat " + std::to_string(c.repeat));
    raw->Clear();
    std::filesystem::remove(Report());
    Seed({Key(0.0, kVkA, true), Key(0.02, kVkA, false)}, nullptr);
    // Speed 1, no loop, 30 ms between passes.
    Run(R"([["call","setPlaybackOptions","1",0,30],["call","setPlayRepeat",)" +
        std::to_string(c.repeat) + R"(],["call","playStart"]])");
    const std::size_t n = static_cast<std::size_t>(c.repeat);
    ASSERT_TRUE(WaitFor([&] { return raw->Count(XI_RawKeyRelease, a, true) >= n; }, 5000))
        << ReadFile(Report());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5000)) << StatusText();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(raw->Count(XI_RawKeyPress, a, true), n);
    EXPECT_EQ(raw->Count(XI_RawKeyRelease, a, true), n);
    prog->Signal(SIGTERM);
    EXPECT_EQ(prog->Wait(10000), 0);
  }
}

TEST_F(ProgramFeatures, PauseHoldsThePlaybackWithNothingHeldUntilResumed) {
  // Shift held over A and B: the pause comes after A and must neither type B nor keep Shift
  // down while it lasts.
  Seed({Key(0.0, kVkShift, true), Key(0.05, kVkA, true), Key(0.07, kVkA, false),
        Key(0.40, kVkB, true), Key(0.42, kVkB, false), Key(0.45, kVkShift, false)},
       nullptr);
  Run(R"([["call","playStart"],["until","getPlayback","event",3],["call","pausePlayback"],)"
      R"(["sleep",700],["call","pausePlayback"]])");
  ASSERT_TRUE(WaitFor([&] { return raw->Count(XI_RawKeyRelease, b, true) == 1; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5000)) << StatusText();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(InjectedKeyCodes(), (std::vector<int>{shift, a, -a, -shift, shift, b, -b, -shift}));
  const auto keys = InjectedKeys();
  ASSERT_EQ(keys.size(), 8u);
  // Recorded 0.33 s apart; the pause held B back for at least the 700 ms it lasted.
  EXPECT_GE(keys[5].second - keys[2].second, 700'000'000);
}

TEST_F(ProgramFeatures, JitteredClicksStayInsideTheirBoundsOverAThousandClicks) {
  Seed({}, [](EngineState& s) {
    s.autoFixedX = 700;
    s.autoFixedY = 500;
  });
  ClickBoard board(1280, 1024);
  // 3 ms +- 2 ms at the fixed point, 1,000 clicks; 20 px around it; seed 12345.
  Run(R"([["call","setTiming",2,0,20,0,0,0,"12345"],)"
      R"(["call","updateSpammer",0,0,0,3,0,0,0,1000,1],["call","startSpammer"]])");
  ASSERT_TRUE(WaitFor([&] { return board.Drain().size() >= 1000; }, 30000))
      << board.Drain().size() << " clicks";
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5000)) << StatusText();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto& presses = board.Drain();
  ASSERT_EQ(presses.size(), 1000u);
  EXPECT_EQ(raw->Count(XI_RawButtonPress, 1, true), 1000u);
  std::set<std::pair<int, int>> spots;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const int dx = presses[i].x - 700, dy = presses[i].y - 500;
    EXPECT_LE(dx * dx + dy * dy, 400)
        << "click " << i << " at " << presses[i].x << "," << presses[i].y;
    spots.insert({presses[i].x, presses[i].y});
  }
  // The disc holds 1,257 pixels; a thousand uniform draws land on several hundred of them.
  EXPECT_GT(spots.size(), 400u);
  // 999 intervals of 1 to 5 ms: the span lies between their sums, with room for a loaded
  // server stamping a few clicks late.
  const unsigned long span = presses.back().time - presses.front().time;
  EXPECT_GE(span, 999u * 1u - 100u);
  EXPECT_LE(span, 999u * 5u + 1500u);
}

TEST_F(ProgramFeatures, ClickSequenceLandsOnItsPointsInOrderWithTheirButtons) {
  Seed({}, [](EngineState& s) {
    SetClickSequence(s, {{600, 100, 0}, {900, 120, 1}, {512, 700, 2}, {1200, 1000, 0}});
  });
  ClickBoard board(1280, 1024);
  Run(R"([["call","setClickSequenceOn","1"],)"
      R"(["call","updateSpammer",0,0,0,20,0,0,0,8,0],["call","startSpammer"]])");
  ASSERT_TRUE(WaitFor([&] { return board.Drain().size() >= 8; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5000)) << StatusText();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::tuple<int, int, unsigned>> got;
  for (const auto& p : board.Drain()) got.emplace_back(p.x, p.y, p.button);
  const std::vector<std::tuple<int, int, unsigned>> round = {
      {600, 100, 1}, {900, 120, 3}, {512, 700, 2}, {1200, 1000, 1}};  // X: 3 right, 2 middle
  std::vector<std::tuple<int, int, unsigned>> want = round;
  want.insert(want.end(), round.begin(), round.end());
  EXPECT_EQ(got, want);
}

// The page's way of passing text: every byte but letters and digits as %XX.
std::string PercentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

TEST_F(ProgramFeatures, TypedTextArrivesAsTheTextWhicheverWayTheSpammerStarts) {
  // Letters, Shift, and characters no key of the US layout carries (typed through borrowed
  // keycodes). The editor reads the mapping once the typing has begun (at the first Shift):
  // a keycode lent only later, for the euro sign, reached it as no character at all.
  const std::string text = "Hello, World! caf\xC3\xA9 5\xE2\x82\xAC x";
  const std::string setup = R"(["call","setKeySpamText",1,")" + PercentEncoded(text) +
                            R"("],["call","updateKeySpam",0,0,0,50,0,1],)";
  struct Case {
    const char* name;
    bool hotkey;  // else the page's start, once the page has lost the focus
  };
  for (const Case c : {Case{"page", false}, Case{"hotkey", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Report());
    Seed({}, nullptr);
    PhysicalInput hands;
    ASSERT_TRUE(hands.ok());
    if (c.hotkey) {
      Run("[" + setup + R"(["mark","ready"]])", "ready");
    } else {
      Run("[" + setup + R"(["mark","ready"],["blur"],["call","startKeySpam"]])", "ready");
    }
    // The user puts the focus into an editor of theirs (and presses F9).
    TextWindow window;
    ASSERT_TRUE(window.ok());
    if (c.hotkey) {
      hands.Tap(hands.Keycode(XK_F9));
      hands.Sync();
    }
    EXPECT_EQ(window.WaitFor(text), text) << ReadFile(Report());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5000)) << StatusText();
    // Nothing is left held.
    char keys[32];
    XQueryKeymap(display, keys);
    for (char k : keys) EXPECT_EQ(k, 0);
    prog->Signal(SIGTERM);
    EXPECT_EQ(prog->Wait(10000), 0);
  }
}

// The answer reported for `name` first after `from` (the report line holds it as a JSON string:
// its quotes come back), and where that line ends.
std::pair<std::string, std::size_t> ReportOf(const std::string& report, const std::string& name,
                                             std::size_t from = 0) {
  const std::size_t at = report.find(name + " ", from);
  if (at == std::string::npos) return {"", std::string::npos};
  const std::size_t end = report.find('\n', at);
  std::string answer;
  const std::string line = report.substr(at + name.size() + 1, end - at - name.size() - 1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    answer.push_back(line[i]);
  }
  return {answer, end};
}

TEST_F(ProgramFeatures, ProfilesCarryTheirOwnTimingRepeatAndTypedTextAcrossSwitchesAndRuns) {
  Seed({}, nullptr);
  // The default profile gets 5 ms of jitter; a second one, started as a copy, 40 ms holds, 3
  // passes and a text typed once instead.
  Run(R"([["call","setTiming",5,0,0,0,0,0,"1"],["call","addProfile","Second"],)"
      R"(["call","setTiming",0,0,0,40,0,0,"1"],["call","setPlayRepeat",3],)"
      R"(["call","setKeySpamText",1,"Two"],["call","updateKeySpam",0,0,0,50,0,1],)"
      R"(["call","switchProfile",0],["report","getTiming"],["report","getKeySpamText"],)"
      R"(["report","getPlayback"],["call","switchProfile",1],["report","getTiming"],)"
      R"(["report","getKeySpamText"],["report","getPlayback"],["mark","ready"]])",
      "ready");
  std::string report = ReadFile(Report());
  auto [timing0, at0] = ReportOf(report, "getTiming");
  auto [text0, at1] = ReportOf(report, "getKeySpamText");
  auto [play0, at2] = ReportOf(report, "getPlayback");
  auto [timing1, at3] = ReportOf(report, "getTiming", at2);
  auto [text1, at4] = ReportOf(report, "getKeySpamText", at3);
  auto [play1, at5] = ReportOf(report, "getPlayback", at4);
  EXPECT_NE(timing0.find("\"autoJitterMs\":5,"), std::string::npos) << report;
  EXPECT_NE(timing0.find("\"holdMs\":0,"), std::string::npos) << report;
  EXPECT_NE(text0.find("\"on\":false"), std::string::npos) << report;
  EXPECT_NE(play0.find("\"repeat\":1,"), std::string::npos) << report;
  EXPECT_NE(timing1.find("\"autoJitterMs\":0,"), std::string::npos) << report;
  EXPECT_NE(timing1.find("\"holdMs\":40,"), std::string::npos) << report;
  EXPECT_NE(text1.find("\"on\":true"), std::string::npos) << report;
  EXPECT_NE(text1.find("\"text\":\"Two\""), std::string::npos) << report;
  EXPECT_NE(play1.find("\"repeat\":3,"), std::string::npos) << report;
  prog->Signal(SIGTERM);
  ASSERT_EQ(prog->Wait(10000), 0);

  // Stored with each profile, behind the twenty fields an older program reads.
  const std::string session = ReadFile(data.path() + "/Pulsewright/session.dat");
  EXPECT_NE(session.find("\r\nPROFILESETTINGS:0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0,"
                         "autoJitterMs=5\r\nPROFILE:Second\r\n"
                         "PROFILESETTINGS:0,0,0,5,0,0,1,10,0,0,0,0,0,0,50,0,1,32,32,0,"
                         "playRepeat=3,autoHoldMs=40,keySpamTextOn=1,keySpamText=Two\r\n"),
            std::string::npos)
      << session;

  // The next run: back to the default profile and again to the second, whose text the key
  // spammer's hotkey then types.
  std::filesystem::remove(Report());
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  Run(R"([["call","switchProfile",0],["report","getKeySpamText"],["call","switchProfile",1],)"
      R"(["mark","ready"]])",
      "ready");
  report = ReadFile(Report());
  EXPECT_NE(ReportOf(report, "getKeySpamText").first.find("\"on\":false"), std::string::npos)
      << report;
  TextWindow window;
  ASSERT_TRUE(window.ok());
  hands.Tap(hands.Keycode(XK_F9));
  hands.Sync();
  EXPECT_EQ(window.WaitFor("Two"), "Two") << ReadFile(Report());
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5000)) << StatusText();
  prog->Signal(SIGTERM);
  EXPECT_EQ(prog->Wait(10000), 0);
}

// A number member of a status object, or -1 when it is missing.
long Member(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\":");
  return at == std::string::npos ? -1 : std::atol(json.c_str() + at + name.size() + 3);
}

TEST_F(ProgramFeatures, StatusCommandFollowsThePlaybacksEventPassAndTime) {
  // Four taps 0.5 s apart, played twice.
  std::vector<UnifiedEvent> taps;
  for (int i = 0; i < 4; ++i) {
    taps.push_back(Key(0.5 * i, kVkA, true));
    taps.push_back(Key(0.5 * i + 0.02, kVkA, false));
  }
  Seed(std::move(taps), nullptr);
  Run(R"([["call","setPlaybackOptions","1",0,0],["call","setPlayRepeat",2],)"
      R"(["call","playStart"],["mark","ready"]])",
      "ready");
  const std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
  struct Sample {
    long event, pass, elapsed;
  };
  std::vector<Sample> samples;
  std::string last;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    std::string out;
    ASSERT_EQ(RunCapture({PW_EXECUTABLE, "--status"}, &out, env, 5000), 0) << out;
    last = out;
    if (out.find("\"state\":\"Playing\"") == std::string::npos) {
      if (!samples.empty()) break;  // ended
      continue;
    }
    EXPECT_EQ(Member(out, "playEvents"), 8) << out;
    EXPECT_EQ(Member(out, "playTotalMs"), 1520) << out;
    EXPECT_EQ(Member(out, "playRepeat"), 2) << out;
    samples.push_back(
        {Member(out, "playEvent"), Member(out, "playPass"), Member(out, "playElapsedMs")});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(samples.size(), 5u) << last;
  bool sawSecondPass = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& now = samples[i];
    EXPECT_GE(now.event, 0);
    EXPECT_LE(now.event, 8);
    EXPECT_TRUE(now.pass == 1 || now.pass == 2) << now.pass;
    EXPECT_GE(now.elapsed, 0);
    EXPECT_LE(now.elapsed, 1520);
    sawSecondPass = sawSecondPass || now.pass == 2;
    if (i == 0) continue;
    const Sample& before = samples[i - 1];
    // Within a pass the figures only grow; the next pass starts them again.
    if (now.pass == before.pass) {
      EXPECT_GE(now.event, before.event);
      EXPECT_GE(now.elapsed, before.elapsed);
    } else {
      EXPECT_EQ(now.pass, before.pass + 1);
    }
  }
  EXPECT_TRUE(sawSecondPass);
  EXPECT_NE(last.find("\"state\":\"Idle\""), std::string::npos) << last;
  EXPECT_EQ(Member(last, "playPass"), 0) << last;
  EXPECT_EQ(raw->Count(XI_RawKeyPress, a, true), 8u);
  // status.txt, written as the page asks, carries the same members.
  EXPECT_TRUE(WaitFor([&] { return Member(StatusText(), "playRepeat") == 2; }, 5000))
      << StatusText();
  prog->Signal(SIGTERM);
  EXPECT_EQ(prog->Wait(10000), 0);
}

TEST_F(ProgramFeatures, DelayedStartCountsDownInTheStatusAndItsHotkeyCancelsIt) {
  Seed({}, nullptr);
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  // Three clicks 20 ms apart, 1.5 s after the hotkey.
  Run(R"([["call","setStartDelay","auto",1500,0],)"
      R"(["call","updateSpammer",0,0,0,20,0,0,0,3,0],["mark","ready"]])",
      "ready");
  const std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
  auto status = [&] {
    std::string out;
    return RunCapture({PW_EXECUTABLE, "--status"}, &out, env, 5000) == 0 ? out : std::string();
  };
  const unsigned f6 = hands.Keycode(XK_F6);

  // Cancelled: the hotkey again while it counts down, and nothing is clicked.
  hands.Tap(f6);
  hands.Sync();
  std::string during;
  ASSERT_TRUE(WaitFor(
      [&] {
        during = status();
        return Member(during, "autoCountdownMs") > 0;
      },
      5000))
      << during;
  EXPECT_NE(during.find("\"autoClicking\":true"), std::string::npos) << during;
  EXPECT_LE(Member(during, "autoCountdownMs"), 1500) << during;
  hands.Tap(f6);
  hands.Sync();
  ASSERT_TRUE(
      WaitFor([&] { return status().find("\"autoClicking\":false") != std::string::npos; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(raw->Count(XI_RawButtonPress, 1, true), 0u) << "clicked after the cancel";
  EXPECT_EQ(Member(status(), "autoCountdownMs"), 0);

  // Let run: the clicks come once the countdown is over, not before.
  const auto pressed = std::chrono::steady_clock::now();
  hands.Tap(f6);
  hands.Sync();
  ASSERT_TRUE(WaitFor([&] { return raw->Count(XI_RawButtonPress, 1, true) >= 1; }, 5000));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - pressed)
                          .count();
  EXPECT_GE(waited, 1500);
  EXPECT_LT(waited, 3000);
  ASSERT_TRUE(WaitFor(
      [&] { return Idle() && status().find("\"autoClicking\":false") != std::string::npos; },
      5000));
  EXPECT_EQ(raw->Count(XI_RawButtonPress, 1, true), 3u);
  prog->Signal(SIGTERM);
  EXPECT_EQ(prog->Wait(10000), 0);
}

// The key spammer's text through the program, typed with Caps Lock on and a German layout as
// the second, active one: the characters asked for arrive, and the keyboard is left as it was.
TEST_F(ProgramFeatures, TypedTextIgnoresCapsLockAndFollowsTheActiveLayout) {
  std::string out;
  ASSERT_EQ(RunCapture({"setxkbmap", "-display", x.display(), "-layout", "us,de"}, &out), 0);
  XkbLockGroup(display, XkbUseCoreKbd, 1);
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
  XSync(display, False);
  const std::string text =
      "Yes, zany Zoe @ Stra\xC3\x9F"
      "e 42";
  Seed({}, nullptr);
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  Run(R"([["call","setKeySpamText",1,")" + PercentEncoded(text) +
          R"("],["call","updateKeySpam",0,0,0,50,0,1],["mark","ready"]])",
      "ready");
  TextWindow window;
  ASSERT_TRUE(window.ok());
  hands.Tap(hands.Keycode(XK_F9));
  hands.Sync();
  EXPECT_EQ(window.WaitFor(text), text) << ReadFile(Report());
  // Locked again once the typing is over (the keycodes it borrowed are given back first).
  XkbStateRec state{};
  EXPECT_TRUE(WaitFor(
      [&] {
        XkbGetState(display, XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
      },
      3000))
      << "Caps Lock was not locked again";
  EXPECT_EQ(state.locked_group, 1);
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
  XSync(display, False);
  prog->Signal(SIGTERM);
  EXPECT_EQ(prog->Wait(10000), 0);
}

}  // namespace
}  // namespace pw::test
