// Natural timing of the periodic tools on the fake clock: varied intervals, a scattered fixed
// point, the click hold and time limits, all drawn from a seeded generator.
#include <gtest/gtest.h>

#include <set>

#include "engine_fixture.h"

namespace pw {
namespace {

using detail::CycleOutcome;
using detail::CycleResult;

struct Timing : test::EngineFixture {
  // Runs the clicker's thread loop by hand: every worked cycle advances the clock by the
  // interval it asked for. Returns the intervals, in milliseconds.
  std::vector<std::int64_t> ClickerIntervals(int cycles) {
    detail::ToolRun run;
    std::vector<std::int64_t> out;
    for (int i = 0; i < cycles; ++i) {
      const CycleResult r = detail::RunClickerCycle(s, deps, run);
      if (r.outcome != CycleOutcome::Worked) break;
      out.push_back(r.intervalNs / 1'000'000);
      clock.Advance(r.intervalNs);
    }
    return out;
  }
};

TEST_F(Timing, VariedIntervalsStayWithinTheirBoundsAndRepeatWithTheSeed) {
  s.autoMillis = 100;
  s.autoJitterMs = 30;
  s.timingSeed = 42;
  s.autoClicking = true;
  s.autoRunId = 1;
  const auto first = ClickerIntervals(1000);
  ASSERT_EQ(first.size(), 1000u);
  std::int64_t lo = 1000, hi = 0;
  for (std::int64_t ms : first) {
    lo = std::min(lo, ms);
    hi = std::max(hi, ms);
  }
  EXPECT_GE(lo, 70);
  EXPECT_LE(hi, 130);
  // Spread over the whole range, not stuck on one value.
  EXPECT_LE(lo, 72);
  EXPECT_GE(hi, 128);

  // A new run with the same seed draws the same intervals; another seed draws others.
  s.autoRunId = 2;
  EXPECT_EQ(ClickerIntervals(1000), first);
  s.autoRunId = 3;
  s.timingSeed = 43;
  EXPECT_NE(ClickerIntervals(1000), first);
}

TEST(VariedInterval, NeverBelowOneMillisecondAndUnchangedWithoutVariation) {
  detail::TimingRandom rng{7};
  for (int i = 0; i < 1000; ++i) {
    EXPECT_GE(detail::VariedIntervalNs(2'000'000, 50, rng), 1'000'000);
  }
  const std::uint64_t before = rng.state;
  EXPECT_EQ(detail::VariedIntervalNs(5'000'000, 0, rng), 5'000'000);
  EXPECT_EQ(rng.state, before) << "nothing is drawn without a variation";
}

TEST_F(Timing, ScatteredFixedPointStaysInsideItsRadius) {
  struct Case {
    std::int32_t radius;
    std::size_t minDistinct;
  };
  for (const Case c : {Case{0, 1}, Case{1, 3}, Case{25, 200}}) {
    input.Clear();
    s.autoLocationMode = 1;
    s.autoFixedX = 500;
    s.autoFixedY = 400;
    s.autoOffsetRadius = c.radius;
    s.timingSeed = 9;
    s.autoClicking = true;
    s.autoRunId.fetch_add(1);
    ClickerIntervals(1000);
    const auto points = AbsoluteMoves();
    ASSERT_EQ(points.size(), 1000u);
    std::set<std::pair<int, int>> distinct;
    for (const auto& p : points) {
      const std::int64_t dx = p.x - 500, dy = p.y - 400;
      EXPECT_LE(dx * dx + dy * dy, std::int64_t{c.radius} * c.radius) << p.x << "," << p.y;
      distinct.insert({p.x, p.y});
    }
    EXPECT_GE(distinct.size(), c.minDistinct) << "radius " << c.radius;
  }
}

TEST_F(Timing, EachClickHoldsItsButtonForTheHoldTime) {
  s.autoHoldMs = 40;
  s.autoClickType = 1;  // a double click: both halves hold
  s.autoClicking = true;
  s.autoRunId = 1;
  ClickerIntervals(1);
  const auto sent = input.Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].time - sent[0].time, 40'000'000);
  EXPECT_EQ(sent[2].time - sent[1].time, 15'000'000);
  EXPECT_EQ(sent[3].time - sent[2].time, 40'000'000);
}

TEST_F(Timing, TimeLimitStopsTheToolOnTime) {
  s.autoMillis = 100;
  s.autoStopAfterMs = 250;
  s.autoClicking = true;
  s.autoRunId = 1;
  const std::int64_t start = clock.Now();
  // Clicks at 0, 100 and 200 ms; the last wait is cut to the limit.
  EXPECT_EQ(ClickerIntervals(100), (std::vector<std::int64_t>{100, 100, 50}));
  EXPECT_FALSE(s.autoClicking);
  EXPECT_EQ(clock.Now() - start, 250'000'000);
  EXPECT_EQ(input.Records().size(), 6u);

  // A new run counts its time from its own start.
  s.autoClicking = true;
  s.autoRunId = 2;
  EXPECT_EQ(ClickerIntervals(100).size(), 3u);
}

TEST_F(Timing, KeySpammerVariesItsIntervalAndStopsAfterItsTime) {
  s.keySpamMillis = 20;
  s.keySpamJitterMs = 10;
  s.keySpamStopAfterMs = 1000;
  s.timingSeed = 5;
  s.keySpamming = true;
  s.keySpamRunId = 1;
  detail::KeySpamLocal local;
  const std::int64_t start = clock.Now();
  int worked = 0;
  for (int i = 0; i < 1000; ++i) {
    const CycleResult r = detail::RunKeySpamCycle(s, deps, local);
    if (r.outcome != CycleOutcome::Worked) break;
    ++worked;
    EXPECT_GE(r.intervalNs, 0);
    EXPECT_LE(r.intervalNs, 30'000'000);
    clock.Advance(r.intervalNs);
  }
  EXPECT_FALSE(s.keySpamming);
  EXPECT_EQ(clock.Now() - start, 1'000'000'000);
  EXPECT_GT(worked, 34);  // 1000 ms of 10 to 30 ms intervals
  EXPECT_LT(worked, 101);
}

TEST_F(Timing, StartingAToolBeginsANewRun) {
  const std::uint32_t before = s.autoRunId.load();
  detail::AutoStart(s, deps);
  EXPECT_EQ(s.autoRunId.load(), before + 1);
  detail::AutoStop(s, deps);
  detail::AutoToggle(s, deps);
  EXPECT_EQ(s.autoRunId.load(), before + 2);
  const std::uint32_t spam = s.keySpamRunId.load();
  detail::KeySpamStart(s, deps);
  EXPECT_EQ(s.keySpamRunId.load(), spam + 1);
}

// A delayed start: the clicker counts down in steps, publishing what is left, clicks once the
// time has come, and counts its stop-after limit from there.
TEST_F(Timing, CountdownHoldsTheFirstClickAndPublishesWhatIsLeft) {
  s.autoMillis = 100;
  s.autoStartDelayMs = 250;
  s.autoStopAfterMs = 150;
  s.autoClicking = true;
  s.autoRunId = 1;
  detail::ToolRun run;
  const std::int64_t start = clock.Now();
  std::vector<std::int64_t> left;
  for (int i = 0; i < 20 && s.autoClicking.load(); ++i) {
    const CycleResult r = detail::RunClickerCycle(s, deps, run);
    if (r.outcome != CycleOutcome::Worked) continue;
    if (input.Records().empty()) left.push_back(s.autoCountdownMs.load());
    clock.Advance(r.intervalNs);
  }
  EXPECT_EQ(left, (std::vector<std::int64_t>{250, 150, 50}));
  const auto sent = input.Sent();
  ASSERT_EQ(sent.size(), 4u);  // two clicks: at 250 ms and 350 ms, then the limit at 400 ms
  EXPECT_EQ(sent[0].time - start, 250'000'000);
  EXPECT_EQ(sent[2].time - start, 350'000'000);
  EXPECT_EQ(s.autoCountdownMs.load(), 0);
  EXPECT_FALSE(s.autoClicking.load());
}

TEST_F(Timing, AStopDuringTheCountdownCancelsTheStart) {
  s.keySpamStartDelayMs = 5'000;
  s.keySpamming = true;
  s.keySpamRunId = 1;
  detail::KeySpamLocal local;
  const CycleResult r = detail::RunKeySpamCycle(s, deps, local);
  EXPECT_EQ(r.outcome, CycleOutcome::Worked);
  EXPECT_EQ(r.intervalNs, detail::kCountdownStepNs);
  EXPECT_EQ(s.keySpamCountdownMs.load(), 5'000);
  clock.Advance(2'000'000'000);
  s.keySpamming = false;  // what the hotkey's toggle does
  EXPECT_EQ(detail::RunKeySpamCycle(s, deps, local).outcome, CycleOutcome::Idle);
  EXPECT_EQ(s.keySpamCountdownMs.load(), 0);
  clock.Advance(10'000'000'000);
  EXPECT_TRUE(input.Records().empty());
  // The next start counts down again from the whole delay.
  s.keySpamming = true;
  s.keySpamRunId = 2;
  detail::RunKeySpamCycle(s, deps, local);
  EXPECT_EQ(s.keySpamCountdownMs.load(), 5'000);
}

TEST_F(Timing, StartAtATimeWaitsForItsNextComing) {
  constexpr std::int64_t kDay = 86'400'000;
  clock.SetWallMs(10 * kDay + 3'600'000);  // 01:00 on some day
  struct Case {
    std::int64_t delayMs, atMs, waitMs;
  } cases[] = {
      {0, 0, 0},
      {1'500, 0, 1'500},
      {1'500, 10 * kDay + 3'660'000, 60'000},       // a minute from now; the time wins
      {0, 10 * kDay + 3'600'000, kDay},             // now: the same time tomorrow
      {0, 2 * kDay + 1'800'000, kDay - 1'800'000},  // 00:30 days ago: tomorrow's 00:30
      {0, 9 * kDay + 3'600'001, 1},                 // a day less a millisecond ago
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::StartDelayNs(c.delayMs, c.atMs, clock), c.waitMs * 1'000'000)
        << c.delayMs << " " << c.atMs;
  }
}

}  // namespace
}  // namespace pw
