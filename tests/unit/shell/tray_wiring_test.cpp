#include "shell/tray_wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_desktop.h"
#include "platform/page_script.h"

namespace pw {
namespace {

std::vector<std::string> Labels(const platform::TrayModel& m) {
  std::vector<std::string> out;
  for (const platform::TrayMenuEntry& e : m.menu) out.push_back(e.separator ? "--" : e.label);
  return out;
}

TEST(TrayModelFor, SaysWhatRunsAndOffersTheOppositeOfEachToolsState) {
  struct Case {
    TrayRunState state;
    std::string title, tooltip;
    bool busy;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{},
       "Pulsewright",
       "Nothing running",
       false,
       {"Start auto clicker", "Start key spammer", "Start recording", "Play macro", "--",
        "Show window", "Quit"}},
      {{.autoClicking = true},
       "Pulsewright: Auto clicker running",
       "Auto clicker running: 0 clicks",
       true,
       {"Stop auto clicker", "Start key spammer", "Start recording", "Play macro", "--",
        "Show window", "Quit"}},
      {{.autoClicking = true, .keySpamming = true},
       "Pulsewright: Auto clicker running, Key spammer running",
       "Auto clicker running: 0 clicks; Key spammer running: 0 presses",
       true,
       {"Stop auto clicker", "Stop key spammer", "Start recording", "Play macro", "--",
        "Show window", "Quit"}},
      {{.recording = true},
       "Pulsewright: Recording",
       "Recording",
       true,
       {"Start auto clicker", "Start key spammer", "Stop recording", "Play macro", "--",
        "Show window", "Quit"}},
      {{.playing = true},
       "Pulsewright: Playing",
       "Playing",
       true,
       {"Start auto clicker", "Start key spammer", "Start recording", "Stop playback", "--",
        "Show window", "Quit"}},
      {{.playing = true, .paused = true},
       "Pulsewright: Playback paused",
       "Playback paused",
       true,
       {"Start auto clicker", "Start key spammer", "Start recording", "Stop playback", "--",
        "Show window", "Quit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const platform::TrayModel m = TrayModelFor(c.state);
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.tooltip, c.tooltip);
    EXPECT_EQ(m.busy, c.busy);
    EXPECT_EQ(Labels(m), c.labels);
    EXPECT_EQ(m.activateCommand, kTrayShowWindow);
  }
}

// The tooltip tells how far each running tool is; the title stays with what runs.
TEST(TrayModelFor, TooltipCarriesTheCountsAndThePlaybacksProgress) {
  struct Case {
    TrayRunState state;
    std::string tooltip;
  };
  const Case cases[] = {
      {{.autoClicking = true, .autoClicks = 1}, "Auto clicker running: 1 click"},
      {{.keySpamming = true, .keySpamRounds = 1234}, "Key spammer running: 1234 presses"},
      {{.playing = true,
        .playEvent = 3,
        .playEvents = 10,
        .playPass = 2,
        .playRepeat = 3,
        .playElapsedMs = 4'999,
        .playTotalMs = 65'000},
       "Playing: event 3 of 10, pass 2 of 3, 0:04 of 1:05"},
      {{.playing = true,
        .paused = true,
        .playEvent = 10,
        .playEvents = 10,
        .playPass = 7,
        .playLoop = true,
        .playElapsedMs = 600'000,
        .playTotalMs = 600'000},
       "Playback paused: event 10 of 10, pass 7, 10:00 of 10:00"},
      // Before the player published its first pass.
      {{.playing = true}, "Playing"},
      {{.autoClicking = true, .recording = true, .autoClicks = 2},
       "Auto clicker running: 2 clicks; Recording"},
      // Started with a delay: the wait left, in whole seconds rounded up.
      {{.autoClicking = true, .autoCountdownMs = 4'200}, "Auto clicker starts in 0:05"},
      {{.keySpamming = true, .keySpamCountdownMs = 1}, "Key spammer starts in 0:01"},
      {{.playing = true, .playCountdownMs = 61'000}, "Playback starts in 1:01"},
  };
  for (const Case& c : cases) {
    const platform::TrayModel m = TrayModelFor(c.state);
    EXPECT_EQ(m.tooltip, c.tooltip);
    EXPECT_EQ(m.title.find(':', 12), std::string::npos) << m.title;
  }
}

TEST(TrayModelFor, EveryEntryCarriesItsOwnCommandWhateverTheState) {
  const std::vector<int> want = {kTrayAutoClicker, kTrayKeySpammer, kTrayRecord, kTrayPlay, 0,
                                 kTrayShowWindow,  kTrayQuit};
  for (const TrayRunState& st : {TrayRunState{}, TrayRunState{true, true, true, true, false}}) {
    std::vector<int> got;
    for (const platform::TrayMenuEntry& e : TrayModelFor(st).menu) got.push_back(e.command);
    EXPECT_EQ(got, want);
  }
}

TEST(RaiseTrayRequest, StartsAnIdleToolAndStopsARunningOne) {
  using Flag = std::atomic<bool> EngineState::*;
  struct Case {
    int command;
    bool TrayRunState::*on;
    Flag start, stop;
  };
  const Case cases[] = {
      {kTrayAutoClicker, &TrayRunState::autoClicking, &EngineState::reqAutoStart,
       &EngineState::reqAutoStop},
      {kTrayKeySpammer, &TrayRunState::keySpamming, &EngineState::reqKeySpamStart,
       &EngineState::reqKeySpamStop},
      {kTrayRecord, &TrayRunState::recording, &EngineState::reqRecordStart,
       &EngineState::reqRecordStop},
      {kTrayPlay, &TrayRunState::playing, &EngineState::reqPlayStart, &EngineState::reqPlayStop},
  };
  for (const Case& c : cases) {
    for (bool running : {false, true}) {
      SCOPED_TRACE(std::to_string(c.command) + (running ? " running" : " idle"));
      EngineState s;
      TrayRunState st;
      st.*c.on = running;
      EXPECT_TRUE(RaiseTrayRequest(s, c.command, st));
      EXPECT_EQ((s.*c.start).load(), !running);
      EXPECT_EQ((s.*c.stop).load(), running);
    }
  }
  EngineState s;
  EXPECT_FALSE(RaiseTrayRequest(s, kTrayShowWindow, {}));
  EXPECT_FALSE(RaiseTrayRequest(s, kTrayQuit, {}));
  EXPECT_FALSE(s.reqAutoStart || s.reqKeySpamStart || s.reqRecordStart || s.reqPlayStart);
}

// The wiring against the fake desktop: the icon follows the engine's changes, its entries
// reach the engine, the window and the quit, and nothing reaches a detached icon.
struct TrayWiringOnAFakeDesktop : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(desktop.StartUi());
    view = desktop.CreateWebView({});
    ASSERT_NE(view, nullptr);
    SetPageScriptSink([this](const std::string& script) { posted.push_back(script); });
  }
  void TearDown() override { SetPageScriptSink({}); }
  platform::fake::FakeWebView& fakeView() {
    return static_cast<platform::fake::FakeWebView&>(*view);
  }

  platform::fake::FakeClock clock;
  platform::fake::FakeDesktop desktop{clock};
  std::unique_ptr<platform::WebView> view;
  std::vector<std::string> posted;
  EngineState s;
};

TEST_F(TrayWiringOnAFakeDesktop, TheIconFollowsTheToolsAndItsEntriesReachTheirTargets) {
  TrayWiring wiring(s);
  int quits = 0;
  wiring.Attach(desktop, *view, [&] { ++quits; });
  platform::fake::FakeTray* tray = desktop.tray;
  ASSERT_NE(tray, nullptr);
  ASSERT_EQ(tray->shown.size(), 1u);
  EXPECT_EQ(tray->shown.back(), TrayModelFor({}));

  // A change the engine tells of redraws the icon (the fake host runs dispatches at once).
  s.autoClicking = true;
  TellStatusListeners(s);
  EXPECT_EQ(tray->shown.back().title, "Pulsewright: Auto clicker running");
  TellStatusListeners(s);
  EXPECT_EQ(tray->shown.size(), 2u) << "an unchanged state is not shown again";

  tray->Choose(kTrayAutoClicker);
  EXPECT_TRUE(s.reqAutoStop.load()) << "the entry said stop";
  EXPECT_FALSE(s.reqAutoStart.load());
  const int raisedBefore = fakeView().raised;
  tray->Choose(kTrayShowWindow);
  EXPECT_EQ(fakeView().raised, raisedBefore + 1);
  EXPECT_EQ(quits, 0);
  tray->Choose(kTrayQuit);
  EXPECT_EQ(quits, 1);

  // A host taking the icon has the page ask what the desktop offers again.
  tray->SetShown(true);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].find("onDesktopChanged"), std::string::npos);

  wiring.Detach();
  EXPECT_EQ(desktop.tray, nullptr) << "the icon goes with Detach";
  s.keySpamming = true;
  TellStatusListeners(s);  // nothing left to draw on
}

TEST_F(TrayWiringOnAFakeDesktop, ADesktopWithoutATrayIsLeftAlone) {
  desktop.trayOffered = false;
  TrayWiring wiring(s);
  wiring.Attach(desktop, *view, [] {});
  EXPECT_EQ(desktop.tray, nullptr);
  s.recording = true;
  TellStatusListeners(s);
  EXPECT_TRUE(posted.empty());
}

TEST(TrayWiring, ListensOnlyWhileItLives) {
  EngineState s;
  {
    TrayWiring wiring(s);
    EXPECT_NE(s.changeListener, nullptr);
    EXPECT_EQ(s.changeListenerContext, &wiring);
  }
  EXPECT_EQ(s.changeListener, nullptr);
  EXPECT_EQ(s.changeListenerContext, nullptr);
}

}  // namespace
}  // namespace pw
