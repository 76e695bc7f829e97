// The tool threads on the real clock, injecting into the fake input.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine_fixture.h"

namespace pw {
namespace {

using namespace std::chrono_literals;

struct Threads : testing::Test {
  Threads() {
    CreateEngineEvents(s);
    s.qpcFrequency = platform::kQpcFrequency;
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  ~Threads() override { Shutdown(); }

  void Start(void (*body)(EngineState&, EngineDeps&)) {
    threads.emplace_back([this, body] { body(s, deps); });
  }
  void Shutdown() {
    s.running = false;
    if (s.quitEvent) s.quitEvent->Set();
    threads.clear();  // joins
  }
  // Polls `done` for up to `limit`; true when it held.
  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  int CountFlags(std::uint32_t flags) {
    int n = 0;
    for (const auto& r : input.Records()) n += r.flags == flags;
    return n;
  }

  EngineState s;
  platform::Clock& clock = platform::SystemClock();
  platform::fake::FakeInput input{clock};
  EngineDeps deps{clock, input};
  std::vector<std::jthread> threads;
};

TEST_F(Threads, ClickerRunsItsCountOnScheduleAndStopsItself) {
  s.autoMillis = 1;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 30;
  Start(EngineThread);
  Start(AutoClickerThread);
  std::this_thread::sleep_for(20ms);  // idle, so that the start is what wakes it
  RaiseRequest(s, s.reqAutoStart);
  ASSERT_TRUE(WaitFor([&] { return CountFlags(2) == 30 && !s.autoClicking; }, 5000ms));
  const auto sent = input.Sent();
  // Thirty cycles 1 ms apart cannot take less than 29 ms (less a few microseconds: the first
  // press is timed from the cycle's start, the others from their deadlines).
  EXPECT_GE(sent.back().time - sent.front().time, 28'950'000);
  EXPECT_EQ(CountFlags(4), 30);
}

TEST_F(Threads, LoopPauseIsCutShortByAStop) {
  s.profiles[0].events = {test::KeyEv(0.0, 65, true)};  // pressed and never released
  s.playLoop = true;
  s.playLoopDelayMs = 10'000;
  Start(EngineThread);
  Start(PlayerThread);
  RaiseRequest(s, s.reqPlayToggle);
  ASSERT_TRUE(WaitFor([&] { return CountFlags(8) == 1; }, 2000ms));
  std::this_thread::sleep_for(20ms);  // well into the pause
  const std::int64_t stop = clock.Now();
  RaiseRequest(s, s.reqPlayToggle);
  ASSERT_TRUE(WaitFor([&] { return CountFlags(10) == 1; }, 2000ms));  // the held key let go
  const auto sent = input.Sent();
  EXPECT_LT(sent.back().time - stop, 1'000'000'000);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(CountFlags(8), 1);  // no second pass
}

TEST_F(Threads, PlayingNothingIsCountedSoThePageCanSayWhy) {
  Start(EngineThread);
  Start(PlayerThread);
  RaiseRequest(s, s.reqPlayToggle);
  ASSERT_TRUE(WaitFor([&] { return s.nothingToPlay.load() == 1; }, 2000ms));
  EXPECT_FALSE(s.playing);
  EXPECT_TRUE(input.Records().empty());
}

TEST_F(Threads, PlayerKeepsEventTimesAndEndsByItself) {
  s.profiles[0].events = {test::KeyEv(0.0, 65, true), test::KeyEv(0.05, 65, false),
                          test::Ev(EventKind::ToolToggle, 0.06, 0, 0, 0, 1, 1),
                          test::KeyEv(0.2, 66, true), test::KeyEv(0.21, 66, false)};
  Start(EngineThread);
  Start(AutoClickerThread);
  Start(PlayerThread);
  s.autoMillis = 20;
  RaiseRequest(s, s.reqPlayStart);
  ASSERT_TRUE(WaitFor([&] { return CountFlags(10) == 2; }, 2000ms));
  // The end of the playback stops the clicker: every press it sent has its release, and no
  // button it never pressed is released.
  ASSERT_TRUE(WaitFor([&] { return !s.playing && !s.autoClicking; }, 2000ms));
  ASSERT_TRUE(WaitFor([&] { return CountFlags(2) == CountFlags(4); }, 2000ms));
  EXPECT_EQ(CountFlags(16), 0);
  EXPECT_EQ(CountFlags(64), 0);
  const auto sent = input.Sent();
  ASSERT_GE(sent.size(), 2u);
  // Times count from the start of the pass, not from the first send, which itself lands a
  // little after the start (a few microseconds; more under a sanitizer).
  EXPECT_GE(sent[1].time - sent[0].time, 49'000'000);
  EXPECT_GE(CountFlags(2), 1);  // the replayed switch started the clicker
}

TEST_F(Threads, ShutdownEndsEveryToolPromptly) {
  s.profiles[0].events = {test::KeyEv(0.0, 65, true)};
  s.playSpeed = 0.0f;  // a playback that never reaches its event
  s.autoHours = 1;
  s.keySpamHours = 1;
  Start(EngineThread);
  Start(AutoClickerThread);
  Start(KeySpamThread);
  Start(PlayerThread);
  RaiseRequest(s, s.reqAutoStart);
  RaiseRequest(s, s.reqKeySpamStart);
  RaiseRequest(s, s.reqPlayStart);
  ASSERT_TRUE(
      WaitFor([&] { return CountFlags(2) >= 1 && s.playing && s.keySpamCount >= 1; }, 2000ms));
  const auto begin = std::chrono::steady_clock::now();
  Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
}

TEST_F(Threads, PlaybackCountsDownBeforeItsFirstPassAndAStopCancelsIt) {
  s.profiles[0].events = {test::KeyEv(0.0, 65, true), test::KeyEv(0.01, 65, false)};
  s.playStartDelayMs = 300;
  Start(EngineThread);
  Start(PlayerThread);
  const std::int64_t start = clock.Now();
  RaiseRequest(s, s.reqPlayStart);
  ASSERT_TRUE(WaitFor([&] { return s.playCountdownMs.load() > 0; }, 2000ms));
  EXPECT_LE(s.playCountdownMs.load(), 300);
  ASSERT_TRUE(WaitFor([&] { return CountFlags(10) == 1 && !s.playing; }, 3000ms));
  EXPECT_GE(input.Sent().front().time - start, 300'000'000);
  EXPECT_EQ(s.playCountdownMs.load(), 0);

  // Stopped while it counts down: nothing is played, and nothing waits any more.
  s.playStartDelayMs = 60'000;
  RaiseRequest(s, s.reqPlayToggle);
  ASSERT_TRUE(WaitFor([&] { return s.playCountdownMs.load() > 59'000; }, 2000ms));
  RaiseRequest(s, s.reqPlayToggle);
  ASSERT_TRUE(WaitFor([&] { return !s.playing && s.playCountdownMs.load() == 0; }, 2000ms));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(CountFlags(8), 1);
}

}  // namespace
}  // namespace pw
