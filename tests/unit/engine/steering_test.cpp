// Steering a playback: the pause hotkey slot, the pause request and the repeat count.
#include <gtest/gtest.h>

#include "engine/capture.h"
#include "engine_fixture.h"

namespace pw {
namespace {

constexpr std::uint32_t kPauseKey = 19;

struct Steering : test::EngineFixture {
  void Capture(const char* slot, std::uint32_t code) {
    ReassignKey(s, slot);
    s.capturedKey = code;
    ProcessRequests(s, deps);
  }
};

TEST_F(Steering, PauseSlotStartsUnassignedAndWorksOnceAssigned) {
  EXPECT_EQ(s.hkPause.load(), 0u);
  EXPECT_FALSE(HandleHotkey(s, kPauseKey));
  const auto before = WantedGrabs(s).keys;
  EXPECT_EQ(std::find(before.begin(), before.end(), kPauseKey), before.end());

  Capture("pause", kPauseKey);
  EXPECT_EQ(s.hkPause.load(), kPauseKey);
  const auto keys = WantedGrabs(s).keys;
  EXPECT_NE(std::find(keys.begin(), keys.end(), kPauseKey), keys.end())
      << "grabbed like the others";

  s.playing = true;
  EXPECT_TRUE(HandleHotkey(s, kPauseKey));
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.playPaused);
  EXPECT_TRUE(HandleHotkey(s, kPauseKey));
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.playPaused);

  ResetHotkeys(s);
  EXPECT_EQ(s.hkPause.load(), 0u);
}

TEST_F(Steering, PauseActsOnlyOnARunningPlaybackAndEveryStopEndsIt) {
  detail::PlayPause(s, deps);
  EXPECT_FALSE(s.playPaused) << "nothing plays";

  using Stop = void (*)(EngineState&, EngineDeps&);
  for (Stop stop : {Stop{detail::PlayStop}, Stop{detail::PlayToggle}}) {
    s.playing = true;
    detail::PlayPause(s, deps);
    EXPECT_TRUE(s.playPaused);
    stop(s, deps);
    EXPECT_FALSE(s.playing);
    EXPECT_FALSE(s.playPaused) << "a stopped playback is not paused";
  }
}

TEST_F(Steering, RepeatCountDecidesTheNextPass) {
  struct Case {
    bool loop;
    std::int32_t repeat, done;
    bool again;
  };
  const Case cases[] = {
      {false, 1, 1, false}, {false, 0, 1, false},  // a count below 1 plays once
      {false, 3, 1, true},  {false, 3, 2, true},  {false, 3, 3, false},
      {true, 1, 1, true},   {true, 3, 50, true},  // a loop goes on until stopped
  };
  for (const Case& c : cases) {
    s.playing = true;
    s.playLoop = c.loop;
    s.playRepeatTimes = c.repeat;
    EXPECT_EQ(detail::PlaysAnotherPass(s, c.done), c.again)
        << c.loop << " " << c.repeat << " " << c.done;
  }
  s.playing = false;  // stopped: no further pass whatever the count
  s.playRepeatTimes = 3;
  EXPECT_FALSE(detail::PlaysAnotherPass(s, 1));
}

TEST_F(Steering, ProgressCountsEventsAndTimeAtTheSpeed) {
  detail::PlayerPass pass;
  pass.events = {test::KeyEv(0.5, 65, true), test::KeyEv(2.0, 65, false)};
  pass.next = 1;
  detail::PublishProgress(s, pass, 2.0, 0.6);
  EXPECT_EQ(s.playEventIndex, 1);
  EXPECT_EQ(s.playEventCount, 2);
  EXPECT_EQ(s.playElapsedMs, 600);
  EXPECT_EQ(s.playTotalMs, 1000);  // 2 s recorded, played at twice the speed
  detail::PublishProgress(s, pass, 2.0, 5.0);
  EXPECT_EQ(s.playElapsedMs, 1000) << "never past the total";
  detail::PublishProgress(s, pass, 0.0, 1.0);  // a speed of 0 never gets anywhere
  EXPECT_EQ(s.playTotalMs, 0);
}

}  // namespace
}  // namespace pw
