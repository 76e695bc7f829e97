// The command table as the pipe server applies it to a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bridge/tool_settings.h"
#include "panels/panels.h"

namespace pw {
namespace {

struct Dispatch : testing::Test {
  Dispatch() {
    CreateEngineEvents(s);
    MutexLock lock(s.profilesMutex);
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  ~Dispatch() override { CloseEngineEvents(s); }
  bool EngineWoken() { return s.engineEvent->TryConsume(); }
  EngineState s;
};

TEST_F(Dispatch, RequestCommandsRaiseTheirFlagAndWakeTheEngine) {
  const std::pair<const char*, std::atomic<bool> EngineState::*> cases[] = {
      {"startSpammer|", &EngineState::reqAutoStart},
      {"stopSpammer|", &EngineState::reqAutoStop},
      {"startKeySpam|ignored", &EngineState::reqKeySpamStart},
      {"stopKeySpam|", &EngineState::reqKeySpamStop},
  };
  for (const auto& [message, flag] : cases) {
    SCOPED_TRACE(message);
    HandlePipeMessage(s, message);
    EXPECT_TRUE((s.*flag).exchange(false));
    EXPECT_TRUE(EngineWoken());
  }
}

TEST_F(Dispatch, MalformedMessagesAreIgnored) {
  const std::string cases[] = {
      "startSpammer",                      // no "|"
      "",                                  //
      std::string("start\0Spammer|", 14),  // the NUL ends the text before the "|"
      "StartSpammer|",                     // names are case-sensitive
      "startSpammer |",                    //
      "launchMissiles|1",                  // unknown
  };
  for (const std::string& m : cases) {
    HandlePipeMessage(s, m);
    EXPECT_FALSE(s.reqAutoStart.load()) << m;
    EXPECT_FALSE(EngineWoken()) << m;
  }
}

TEST_F(Dispatch, PanelHoverIsTrueOnlyForExactlyOne) {
  HandlePipeMessage(s, "panelHover|1");
  EXPECT_TRUE(s.panelHover.load());
  HandlePipeMessage(s, "panelHover|true");
  EXPECT_FALSE(s.panelHover.load());
  HandlePipeMessage(s, "panelHover|1");
  HandlePipeMessage(s, std::string("panelHover|0\0", 13));
  EXPECT_FALSE(s.panelHover.load());
}

TEST_F(Dispatch, ReassignKeyTakesFiveSlotsAndAlwaysWakesTheEngine) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"rec", kReassignRec},
      {"play", kReassignPlay},
      {"auto", kReassignAuto},
      {"keyspamhotkey", kReassignKeySpamHotkey},
      {"keyspamtarget", kReassignKeySpamTarget},
  };
  for (const auto& [name, slot] : cases) {
    s.reassignSlot = kReassignNone;
    DispatchPipeCommand(s, "reassignKey", name);
    EXPECT_EQ(s.reassignSlot.load(), slot) << name;
    EXPECT_TRUE(EngineWoken()) << name;
  }
  for (const char* name : {"unlock", "Rec", ""}) {
    s.reassignSlot = kReassignPlay;
    DispatchPipeCommand(s, "reassignKey", name);
    EXPECT_EQ(s.reassignSlot.load(), kReassignPlay) << name;
    EXPECT_TRUE(EngineWoken()) << name;
  }
}

TEST_F(Dispatch, SettingsCommandsActAsThePageFunctions) {
  HandlePipeMessage(s, "updateSpammer|0,0,1,250,1,1,0,7,0");
  EXPECT_EQ(s.autoSeconds.load(), 1);
  EXPECT_EQ(s.autoMillis.load(), 250);
  EXPECT_EQ(s.autoButton.load(), 1);
  EXPECT_EQ(s.autoRepeatTimes.load(), 7);
  HandlePipeMessage(s, "updateKeySpam|0,0,0,40,0,3");
  EXPECT_EQ(s.keySpamMillis.load(), 40);
  EXPECT_EQ(s.keySpamRepeatTimes.load(), 3);
  HandlePipeMessage(s, "setKeySpamChordMode|1");
  EXPECT_TRUE(s.keySpamChord.load());
  HandlePipeMessage(s, "setKeySpamChordMode|true");
  EXPECT_FALSE(s.keySpamChord.load());
  // The settings travel into the current profile, as after a page call.
  MutexLock lock(s.profilesMutex);
  EXPECT_FALSE(s.profiles[0].settings.empty());
}

TEST_F(Dispatch, RemoveKeySpamTargetNeedsANumber) {
  s.keySpamTargets[0] = 65;
  s.keySpamTargets[1] = 66;
  s.keySpamTargetCount = 2;
  HandlePipeMessage(s, "removeKeySpamTarget|x");
  EXPECT_EQ(s.keySpamTargetCount.load(), 2);
  HandlePipeMessage(s, "removeKeySpamTarget| 0 and more");
  EXPECT_EQ(s.keySpamTargetCount.load(), 1);
  EXPECT_EQ(s.keySpamTargets[0].load(), 66u);
}

TEST_F(Dispatch, PayloadKeepsLaterBars) {
  // Everything after the first "|" is payload.
  HandlePipeMessage(s, "panelHover|1");
  HandlePipeMessage(s, "panelHover|1|1");
  EXPECT_FALSE(s.panelHover.load());
  s.reassignSlot = kReassignNone;
  HandlePipeMessage(s, "reassignKey|rec|play");
  EXPECT_EQ(s.reassignSlot.load(), kReassignNone);
}

TEST_F(Dispatch, ControlMessagesRaiseTheirRequestsAndAreAnswered) {
  using Flag = std::atomic<bool> EngineState::*;
  const struct {
    const char* message;
    std::vector<Flag> raised;
    const char* answer;
  } cases[] = {
      {"toggle|auto", {&EngineState::reqAutoToggle}, "ok"},
      {"toggle|keyspam", {&EngineState::reqKeySpamToggle}, "ok"},
      {"toggle|record", {&EngineState::reqRecordToggle}, "ok"},
      {"toggle|play", {&EngineState::reqPlayToggle}, "ok"},
      {"stop|",
       {&EngineState::reqAutoStop, &EngineState::reqKeySpamStop, &EngineState::reqRecordStop,
        &EngineState::reqPlayStop},
       "ok"},
      {"toggle|Auto", {}, "unknown tool"},
      {"toggle|", {}, "unknown tool"},
  };
  const Flag all[] = {&EngineState::reqAutoToggle,   &EngineState::reqKeySpamToggle,
                      &EngineState::reqRecordToggle, &EngineState::reqPlayToggle,
                      &EngineState::reqAutoStop,     &EngineState::reqKeySpamStop,
                      &EngineState::reqRecordStop,   &EngineState::reqPlayStop};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(HandleControlMessage(s, c.message), std::optional<std::string>(c.answer));
    for (Flag f : all) {
      const bool expected = std::find(c.raised.begin(), c.raised.end(), f) != c.raised.end();
      EXPECT_EQ((s.*f).exchange(false), expected);
    }
    EXPECT_EQ(EngineWoken(), !c.raised.empty());
  }
}

TEST_F(Dispatch, StatusIsAnsweredWithTheStatusObjectAndOtherMessagesAreNotControl) {
  s.autoClicking = true;
  const auto status = HandleControlMessage(s, "status|");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->front(), '{');
  EXPECT_NE(status->find("\"autoClicking\":true"), std::string::npos);
  for (const char* other : {"startSpammer|", "status", "toggle", "panelHover|1"}) {
    EXPECT_FALSE(HandleControlMessage(s, other)) << other;
  }
}

// A panel's macro editor reads and edits the current profile's recording, one page or one
// operation a message; an edit is saved like one on the main page, and none is made while the
// recorder runs.
TEST_F(Dispatch, MacroEditorMessagesReadAndEditTheCurrentRecording) {
  const auto insert = HandleControlMessage(s, "editmacro|insert,0,0,0.5,10,20,0,0,0,0");
  ASSERT_TRUE(insert);
  EXPECT_NE(insert->find("\"ok\":true"), std::string::npos) << *insert;
  EXPECT_TRUE(s.changedEvent->TryConsume());
  HandleControlMessage(s, "editmacro|position,0,77,88");
  const auto page = HandleControlMessage(s, "macroevents|0,200");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("\"count\":1,"), std::string::npos) << *page;
  EXPECT_NE(page->find("\"canUndo\":true"), std::string::npos) << *page;
  EXPECT_NE(page->find("\"rows\":[[0,0.5,77,88,0,0,0,0]]"), std::string::npos) << *page;
  HandleControlMessage(s, "editmacro|undo");
  EXPECT_NE(HandleControlMessage(s, "macroevents|0,1")->find("[[0,0.5,10,20,"), std::string::npos);

  s.recording = true;
  const auto refused = HandleControlMessage(s, "editmacro|delete,0,1");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("\"ok\":false,\"error\":\"Stop recording"), std::string::npos)
      << *refused;
  s.recording = false;
  MutexLock lock(s.profilesMutex);
  EXPECT_EQ(s.profiles[0].events.size(), 1u);
}

}  // namespace
}  // namespace pw
