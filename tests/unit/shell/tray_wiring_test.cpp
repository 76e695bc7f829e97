#include "shell/tray_wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
       "Auto clicker running",
       true,
       {"Stop auto clicker", "Start key spammer", "Start recording", "Play macro", "--",
        "Show window", "Quit"}},
      {{.autoClicking = true, .keySpamming = true},
       "Pulsewright: Auto clicker running, Key spammer running",
       "Auto clicker running, Key spammer running",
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

}  // namespace
}  // namespace pw
