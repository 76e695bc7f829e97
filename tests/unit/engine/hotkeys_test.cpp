#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace pw {
namespace {

constexpr std::uint32_t kF6 = 117, kF7 = 118, kF8 = 119, kF10 = 121, kEsc = 27, kQ = 81;

struct Hotkeys : test::EngineFixture {
  // A first press as the hooks deliver it, followed by the engine's pass.
  bool Press(std::uint32_t code) {
    const bool consumed = HandleHotkey(s, code);
    ProcessRequests(s, deps);
    return consumed;
  }
  void Release(std::uint32_t code) {
    HandleHotkeyRelease(s, code);
    ProcessRequests(s, deps);
  }
  void Capture(const char* slot, std::uint32_t code) {
    ReassignKey(s, slot);
    s.capturedKey = code;  // what the hooks store while a reassignment waits
    ProcessRequests(s, deps);
  }
};

TEST_F(Hotkeys, LockStopsToolsAndLetsHotkeysThroughUntilUnlocked) {
  ASSERT_TRUE(Press(kF6));
  EXPECT_TRUE(s.autoClicking);
  input.Clear();

  EXPECT_TRUE(Press(kF10));  // locks
  EXPECT_FALSE(s.unlocked);
  EXPECT_FALSE(s.autoClicking);
  EXPECT_TRUE(Flags().empty());  // no click was under way: the stop has nothing to release

  EXPECT_FALSE(Press(kF6));  // reaches the focused program
  EXPECT_FALSE(s.autoClicking);
  EXPECT_FALSE(s.reqAutoToggle);

  EXPECT_TRUE(Press(kF10));  // unlocks, stops nothing
  EXPECT_TRUE(s.unlocked);
  EXPECT_TRUE(Press(kF6));
  EXPECT_TRUE(s.autoClicking);
}

TEST_F(Hotkeys, LockingStopsPlaybackAndSpammerToo) {
  Events().push_back(test::KeyEv(0, 65, true));
  s.playing = true;
  s.keySpamming = true;
  EXPECT_TRUE(Press(kF10));
  EXPECT_FALSE(s.playing);
  EXPECT_FALSE(s.keySpamming);
}

TEST_F(Hotkeys, WithTheLockSettingOffTheUnlockKeyIsOrdinary) {
  s.hotkeyLockOn = false;
  EXPECT_FALSE(Press(kF10));
  EXPECT_TRUE(s.unlocked);
  s.hkAuto = kF10;
  EXPECT_TRUE(Press(kF10));
  EXPECT_TRUE(s.autoClicking);
}

TEST_F(Hotkeys, EscapeCancelsAReassignmentAndAnyOtherKeyIsAssigned) {
  Capture("rec", kEsc);
  EXPECT_EQ(s.hkRec, kF8);
  EXPECT_EQ(s.reassignSlot, 0u);
  EXPECT_EQ(s.capturedKey, 0u);

  Capture("rec", kQ);
  EXPECT_EQ(s.hkRec, kQ);
  EXPECT_EQ(s.reassignSlot, 0u);
  EXPECT_TRUE(Press(kQ));
  EXPECT_TRUE(s.recording);
  EXPECT_FALSE(Press(kF8));  // no longer a hotkey
}

TEST_F(Hotkeys, EverySlotNameReachesItsField) {
  struct Case {
    const char* name;
    std::atomic<std::uint32_t> EngineState::*field;
  };
  const Case cases[] = {{"rec", &EngineState::hkRec},
                        {"play", &EngineState::hkPlay},
                        {"auto", &EngineState::hkAuto},
                        {"keyspamhotkey", &EngineState::hkKeySpam},
                        {"unlock", &EngineState::hkUnlock}};
  std::uint32_t code = 65;
  for (const Case& c : cases) {
    Capture(c.name, code);
    EXPECT_EQ((s.*c.field).load(), code) << c.name;
    ++code;
  }
  ResetHotkeys(s);
  EXPECT_EQ(s.hkRec, 119u);
  EXPECT_EQ(s.hkPlay, 118u);
  EXPECT_EQ(s.hkAuto, 117u);
  EXPECT_EQ(s.hkKeySpam, 120u);
  EXPECT_EQ(s.hkUnlock, 121u);
}

// A key another slot holds is not taken at once: the page is asked, and its answer either swaps
// the two keys or leaves both as they were.
TEST_F(Hotkeys, AKeyAnotherSlotHoldsWaitsForTheAnswer) {
  struct Case {
    const char* answer;
    std::uint32_t rec, autoKey;
  } cases[] = {{"1", kF6, kF8}, {"0", kF8, kF6}, {"", kF8, kF6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ResetHotkeys(s);
    Capture("rec", kF6);  // the auto-clicker's key
    EXPECT_EQ(s.hkRec, kF8) << "nothing changes before the answer";
    EXPECT_EQ(s.reassignSlot, 0u);
    EXPECT_EQ(s.conflictSlot, kReassignRec);
    EXPECT_EQ(s.conflictCode, kF6);
    EXPECT_EQ(HotkeySlotHolding(s, kF6, kReassignRec), kReassignAuto);
    ResolveHotkeyConflict(s, c.answer);
    EXPECT_EQ(s.hkRec, c.rec);
    EXPECT_EQ(s.hkAuto, c.autoKey);
    EXPECT_EQ(s.conflictSlot, kReassignNone);
    ResolveHotkeyConflict(s, "1");  // a second answer finds nothing waiting
    EXPECT_EQ(s.hkRec, c.rec);
  }
  // The slot's own key again is no conflict and changes nothing.
  Capture("auto", s.hkAuto.load());
  EXPECT_EQ(s.conflictSlot, kReassignNone);
}

TEST_F(Hotkeys, LeftAndRightButtonsAreNeverHotkeys) {
  for (std::uint32_t code : {1u, 2u}) {
    Capture("play", code);
    EXPECT_EQ(s.hkPlay, kF7) << code;
  }
  Capture("play", 4);  // the middle button may be one
  EXPECT_EQ(s.hkPlay, 4u);
  // A session written before the rule: those slots go back to their defaults on loading.
  s.hkRec = 1;
  s.hkUnlock = 2;
  s.hkAuto = 5;
  RepairHotkeys(s);
  EXPECT_EQ(s.hkRec, kF8);
  EXPECT_EQ(s.hkUnlock, kF10);
  EXPECT_EQ(s.hkAuto, 5u);
}

TEST_F(Hotkeys, CancelEndsTheWaitAndAnyWaitingConflict) {
  ReassignKey(s, "rec");
  CancelReassign(s);
  EXPECT_EQ(s.reassignSlot, 0u);
  Capture("play", kF8);
  ASSERT_EQ(s.conflictSlot, kReassignPlay);
  CancelReassign(s);
  EXPECT_EQ(s.conflictSlot, kReassignNone);
  ResolveHotkeyConflict(s, "1");
  EXPECT_EQ(s.hkPlay, kF7);
  EXPECT_EQ(s.hkRec, kF8);
}

TEST_F(Hotkeys, UnknownSlotNameChangesNothing) {
  ReassignKey(s, "play");
  ReassignKey(s, "Play");
  ReassignKey(s, "");
  EXPECT_EQ(s.reassignSlot, kReassignPlay);
  EXPECT_EQ(ReassignSlotByName("keyspamtarget"), kReassignKeySpamTarget);
  EXPECT_EQ(ReassignSlotByName("unlock "), kReassignNone);
}

TEST_F(Hotkeys, AFourthSpamTargetIsDropped) {
  Capture("keyspamtarget", 65);
  Capture("keyspamtarget", 65);  // a key already listed can be added again
  Capture("keyspamtarget", 66);
  EXPECT_EQ(s.keySpamTargetCount, 3);
  EXPECT_EQ(s.keySpamTargets[0], 32u);
  EXPECT_EQ(s.keySpamTargets[1], 65u);
  EXPECT_EQ(s.keySpamTargets[2], 65u);
  EXPECT_EQ(s.keySpamTargets[3], 0u);
  EXPECT_EQ(s.keySpamTargetKey, 32u);
  EXPECT_EQ(s.reassignSlot, 0u);
}

TEST_F(Hotkeys, SameCodeOnPlayAndAutoTogglesPlaybackOnly) {
  Events().push_back(test::KeyEv(0, 65, true));
  s.hkAuto = kF7;
  EXPECT_TRUE(Press(kF7));
  EXPECT_TRUE(s.playing);
  EXPECT_FALSE(s.autoClicking);
}

TEST_F(Hotkeys, PlayHotkeyWhileRecordingDoesNothing) {
  Events().push_back(test::KeyEv(0, 65, true));
  ASSERT_TRUE(Press(kF8));
  ASSERT_TRUE(s.recording);
  EXPECT_TRUE(Press(kF7));  // still swallowed
  EXPECT_FALSE(s.playing);
}

TEST_F(Hotkeys, HoldOptionRunsTheToolWhileTheKeyIsHeld) {
  s.holdAuto = true;
  s.holdKeySpam = true;
  EXPECT_TRUE(Press(kF6));
  EXPECT_TRUE(s.autoClicking);
  EXPECT_TRUE(Press(kF6));  // a second press while running keeps it running
  EXPECT_TRUE(s.autoClicking);
  Release(kF6);
  EXPECT_FALSE(s.autoClicking);

  EXPECT_TRUE(Press(120));
  EXPECT_TRUE(s.keySpamming);
  Release(120);
  EXPECT_FALSE(s.keySpamming);
}

// Whatever changes while a hold-mode hotkey is down, its release stops the tool its press
// started, and only that one.
TEST_F(Hotkeys, HoldReleaseStopsWhatThePressStartedWhateverChangedMeanwhile) {
  struct Case {
    const char* what;
    std::uint32_t code;
    std::atomic<bool> EngineState::*running;
    void (*change)(EngineState&);
  };
  const Case cases[] = {
      {"clicker hotkey reassigned", kF6, &EngineState::autoClicking,
       [](EngineState& s) { s.hkAuto = 116; }},
      {"clicker hold option off", kF6, &EngineState::autoClicking,
       [](EngineState& s) { s.holdAuto = false; }},
      {"clicker key now the play hotkey", kF6, &EngineState::autoClicking,
       [](EngineState& s) { s.hkAuto = kQ, s.hkPlay = kF6; }},
      {"spammer hotkey reassigned", 120, &EngineState::keySpamming,
       [](EngineState& s) { s.hkKeySpam = kQ; }},
      {"spammer key now the clicker's", 120, &EngineState::keySpamming,
       [](EngineState& s) { s.hkAuto = 120, s.hkKeySpam = kQ; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHotkeys(s);
    s.holdAuto = true;
    s.holdKeySpam = true;
    EXPECT_TRUE(Press(c.code));
    EXPECT_TRUE(s.*c.running);
    c.change(s);
    Release(c.code);
    EXPECT_FALSE(s.*c.running);
    EXPECT_FALSE(s.autoClicking);
    EXPECT_FALSE(s.keySpamming);
  }
}

TEST_F(Hotkeys, WithoutHoldTheReleaseDoesNothing) {
  EXPECT_TRUE(Press(kF6));
  Release(kF6);
  EXPECT_TRUE(s.autoClicking);
  EXPECT_TRUE(Press(kF6));
  EXPECT_FALSE(s.autoClicking);
}

TEST_F(Hotkeys, HoldReleaseOfACodeThatMatchedPlayFirstLeavesTheClicker) {
  s.holdAuto = true;
  s.autoClicking = true;
  s.hkPlay = kF6;
  HandleHotkeyRelease(s, kF6);
  EXPECT_FALSE(s.reqAutoStop);
}

}  // namespace
}  // namespace pw
