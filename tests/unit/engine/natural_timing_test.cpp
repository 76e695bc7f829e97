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

}  // namespace
}  // namespace pw
