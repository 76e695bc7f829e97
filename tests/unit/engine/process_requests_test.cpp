#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace pw {
namespace {

using test::EngineFixture;

TEST_F(EngineFixture, ToggleIsServedBeforeStop) {
  s.reqAutoToggle = true;
  s.reqAutoStop = true;
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.autoClicking);  // toggle switched it on, the stop then switched it off
  EXPECT_FALSE(s.reqAutoToggle);
  EXPECT_FALSE(s.reqAutoStop);
}

TEST_F(EngineFixture, RequestRaisedTwiceIsServedOnce) {
  RaiseRequest(s, s.reqKeySpamToggle);
  RaiseRequest(s, s.reqKeySpamToggle);
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.keySpamming);
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.keySpamming);
  // Both raises woke the engine once.
  EXPECT_EQ(platform::WaitAny(*s.engineEvent, *s.quitEvent, 0), platform::WaitResult::First);
  EXPECT_EQ(platform::WaitAny(*s.engineEvent, *s.quitEvent, 0), platform::WaitResult::Timeout);
}

TEST_F(EngineFixture, ToolSwitchDuringRecordingAppendsOneToggleEach) {
  s.recording = true;
  s.reqAutoStart = true;
  s.reqKeySpamStart = true;
  ProcessRequests(s, deps);
  s.reqAutoStop = true;
  ProcessRequests(s, deps);
  const auto& ev = s.profiles[0].events;
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, EventKind::ToolToggle);
  EXPECT_EQ(ev[0].vk, 1u);
  EXPECT_EQ(ev[0].down, 1);
  EXPECT_EQ(ev[1].vk, 2u);
  EXPECT_EQ(ev[1].down, 1);
  EXPECT_EQ(ev[2].vk, 1u);
  EXPECT_EQ(ev[2].down, 0);
}

TEST_F(EngineFixture, ToggleAndStopInOnePassLeaveNoEvent) {
  s.recording = true;
  s.reqAutoToggle = true;
  s.reqAutoStop = true;
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.profiles[0].events.empty());
}

TEST(EngineState, DefaultsAndReset) {
  EngineState s;
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.autoMillis, 5);
  EXPECT_EQ(s.autoRepeatMode, 1);
  EXPECT_EQ(s.keySpamTargets[0], 32u);
  EXPECT_EQ(s.keySpamTargetCount, 1);
  EXPECT_EQ(s.hkRec, 119u);
  EXPECT_EQ(s.hkUnlock, 121u);
  EXPECT_EQ(s.playLoopDelayMs, 500);

  s.keySpamTargets[1] = 65;
  s.keySpamTargets[2] = 66;
  s.keySpamTargetCount = 3;
  s.keySpamChord = true;
  s.autoFixedX = 40;
  s.autoMillis = 100;
  s.hkRec = 65;
  s.playLoop = true;
  ResetToolSettings(s);
  EXPECT_EQ(s.keySpamTargetCount, 1);
  EXPECT_EQ(s.keySpamTargets[0], 32u);
  EXPECT_EQ(s.keySpamTargets[1], 0u);
  EXPECT_FALSE(s.keySpamChord);
  EXPECT_EQ(s.autoFixedX, 0);
  EXPECT_EQ(s.autoMillis, 5);
  EXPECT_EQ(s.hkRec, 65u);  // hotkeys untouched
  EXPECT_TRUE(s.playLoop);  // macro options untouched
}

}  // namespace
}  // namespace pw
