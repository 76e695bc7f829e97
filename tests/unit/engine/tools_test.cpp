// The auto-clicker and the key spammer, one cycle at a time on the fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine_fixture.h"

namespace pw {
namespace {

using detail::CycleOutcome;
using detail::CycleResult;

struct Clicker : test::EngineFixture {
  // Runs cycles until the tool stops itself (or `limit` cycles); returns the cycles worked.
  int RunUntilStopped(int limit = 1000) {
    int worked = 0;
    for (int i = 0; i < limit; ++i) {
      const CycleResult r = detail::RunClickerCycle(s, deps);
      if (r.outcome != CycleOutcome::Worked) break;
      ++worked;
    }
    return worked;
  }
  int Count(std::uint32_t flags) {
    int n = 0;
    for (auto f : Flags()) n += f == flags;
    return n;
  }
};

TEST_F(Clicker, RepeatModeZeroClicksExactlyTheCountAndReleasesNothing) {
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 10;
  s.autoClicking = true;
  EXPECT_EQ(RunUntilStopped(), 10);
  EXPECT_FALSE(s.autoClicking);
  EXPECT_EQ(Count(2), 10);
  EXPECT_EQ(Count(4), 10);
  EXPECT_EQ(input.Records().size(), 20u);  // no release-all after reaching the count
  // The next pass finds the tool stopped and resets the count for a new run.
  EXPECT_EQ(detail::RunClickerCycle(s, deps).outcome, CycleOutcome::Idle);
  EXPECT_EQ(s.autoClickCount, 0);
}

// The live count drops to 0 once the tool has stopped, usually before the page reads it; the
// final count of the run stays readable until the next run ends.
TEST_F(Clicker, TheFinalCountOfTheLastRunStays) {
  s.autoRepeatMode = 0;
  for (int times : {3, 231}) {
    s.autoRepeatTimes = times;
    s.autoClicking = true;
    RunUntilStopped();
    detail::RunClickerCycle(s, deps);  // the idle pass after the stop
    EXPECT_EQ(s.autoClickCount, 0);
    EXPECT_EQ(s.autoClickLast, times);
  }
  s.autoClicking = true;  // a new run: the last count stays until it ends
  detail::RunClickerCycle(s, deps);
  EXPECT_EQ(s.autoClickLast, 231);
  s.reqAutoStop = true;
  ProcessRequests(s, deps);
  detail::RunClickerCycle(s, deps);
  EXPECT_EQ(s.autoClickLast, 1);
}

TEST_F(Clicker, CountZeroStopsBeforeTheFirstClick) {
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 0;
  s.autoClicking = true;
  EXPECT_EQ(RunUntilStopped(), 0);
  EXPECT_TRUE(input.Records().empty());
  EXPECT_FALSE(s.autoClicking);
}

TEST_F(Clicker, DoubleClickWithCountThreeGivesSixPairs15msApart) {
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 3;
  s.autoClickType = 1;
  s.autoButton = 1;
  s.autoClicking = true;
  EXPECT_EQ(RunUntilStopped(), 3);
  const auto sent = input.Sent();
  ASSERT_EQ(sent.size(), 12u);
  for (std::size_t i = 0; i < sent.size(); i += 2) {
    EXPECT_EQ(sent[i].record.flags, 8u);
    EXPECT_EQ(sent[i + 1].record.flags, 16u);
  }
  EXPECT_EQ(sent[2].time - sent[1].time, 15'000'000);  // release to press
}

TEST_F(Clicker, ButtonsAndFixedPoint) {
  struct Case {
    std::int32_t button;
    std::uint32_t press, release;
  };
  const Case cases[] = {{0, 2, 4}, {1, 8, 16}, {2, 32, 64}, {7, 0, 0}};
  s.autoLocationMode = 1;
  s.autoFixedX = 960;
  s.autoFixedY = 540;
  s.autoClicking = true;
  for (const Case& c : cases) {
    input.Clear();
    s.autoButton = c.button;
    ASSERT_EQ(detail::RunClickerCycle(s, deps).outcome, CycleOutcome::Worked);
    const auto r = input.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].flags, 0x8001u);
    EXPECT_EQ(r[0].dx, 32768);
    EXPECT_EQ(r[1].flags, c.press);
    EXPECT_EQ(r[2].flags, c.release);
    EXPECT_EQ(r[1].dx, 0);  // the click happens where the pointer is
  }
}

// A clock that runs `during` (once) at the first sleep that ends at or after `at`: a stop
// arriving while the clicker holds its button down.
class InterruptingClock final : public platform::Clock {
 public:
  explicit InterruptingClock(platform::fake::FakeClock& base) : base_(base) {}
  std::int64_t Now() override { return base_.Now(); }
  void SleepFor(std::int64_t ns) override { SleepUntil(base_.Now() + ns); }
  void SleepUntil(std::int64_t deadline) override {
    if (during && deadline >= at) std::exchange(during, nullptr)();
    base_.SleepUntil(deadline);
  }
  std::function<void()> during;
  std::int64_t at = 0;

 private:
  platform::fake::FakeClock& base_;
};

// Stopping releases only what the clicker pressed and has not released; between clicks that is
// nothing (a release without its press would end a click the user's own press began).
TEST_F(Clicker, StopReleasesOnlyTheButtonsTheClickerHolds) {
  detail::AutoStop(s, deps);  // not running: nothing
  EXPECT_TRUE(input.Records().empty());

  s.reqAutoToggle = true;
  ProcessRequests(s, deps);
  ASSERT_TRUE(s.autoClicking);
  ASSERT_EQ(detail::RunClickerCycle(s, deps).outcome, CycleOutcome::Worked);
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{2, 4}));
  input.Clear();
  s.reqAutoToggle = true;  // between clicks
  ProcessRequests(s, deps);
  EXPECT_TRUE(input.Records().empty());

  s.reqAutoStart = true;
  ProcessRequests(s, deps);
  s.reqAutoStop = true;
  ProcessRequests(s, deps);
  EXPECT_TRUE(input.Records().empty());

  // A stop while the button is held (each button, by toggle and by stop): its release at once,
  // and none more when the hold ends.
  struct Row {
    std::int32_t button;
    bool byToggle;
    std::vector<std::uint32_t> sent;
  };
  const Row rows[] = {
      {0, true, {2, 4}}, {1, false, {8, 16}}, {2, true, {32, 64}}, {0, false, {2, 4}}};
  for (const Row& row : rows) {
    input.Clear();
    InterruptingClock interrupting(clock);
    EngineDeps held{interrupting, input};
    s.autoButton = row.button;
    s.autoHoldMs = 50;
    s.autoClicking = true;
    interrupting.at = clock.Now() + 40'000'000;  // within the hold
    interrupting.during = [&] {
      if (row.byToggle) {
        s.reqAutoToggle = true;
      } else {
        s.reqAutoStop = true;
      }
      ProcessRequests(s, held);
    };
    ASSERT_EQ(detail::RunClickerCycle(s, held).outcome, CycleOutcome::Worked);
    EXPECT_FALSE(s.autoClicking);
    EXPECT_EQ(Flags(), row.sent) << "button " << row.button;
    EXPECT_EQ(s.autoHeldButtons, 0u);
  }
}

TEST_F(Clicker, StartWhileRunningDoesNotWakeTheThread) {
  s.autoClicking = true;
  detail::AutoStart(s, deps);
  EXPECT_EQ(platform::WaitAny(*s.autoClickEvent, *s.quitEvent, 0), platform::WaitResult::Timeout);
}

TEST_F(Clicker, IntervalIsReadEachCycle) {
  s.autoClicking = true;
  EXPECT_EQ(detail::RunClickerCycle(s, deps).intervalNs, 5'000'000);
  s.autoMinutes = 1;
  s.autoMillis = 0;
  EXPECT_EQ(detail::RunClickerCycle(s, deps).intervalNs, 60'000'000'000);
}

TEST(ToolInterval, AtLeastOneMillisecondAndNeverOverflowing) {
  EXPECT_EQ(detail::ToolIntervalNs(0, 0, 0, 0), 1'000'000);
  EXPECT_EQ(detail::ToolIntervalNs(0, 0, 0, -50), 1'000'000);
  EXPECT_EQ(detail::ToolIntervalNs(0, -1, 0, 0), 1'000'000);
  EXPECT_EQ(detail::ToolIntervalNs(1, 2, 3, 4), (3'600'000 + 120'000 + 3'000 + 4) * 1'000'000LL);
  EXPECT_GT(detail::ToolIntervalNs(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), 0);
}

TEST(ToolSchedule, IntervalCountsFromTheEndOfTheCycle) {
  // A double click ending 15 ms after its start at a 5 ms interval: the next cycle starts 5 ms
  // after that end, 20 ms after the previous start.
  EXPECT_EQ(detail::NextDueTime(16'000'000, 5'000'000), 21'000'000);
}

TEST(WakeLead, FollowsTheUpperQuartileOfTheLatenessWithinItsBounds) {
  // Wake-ups late by 10, 20, 30 and 40 us in turn: the lead settles near the 40 us of the
  // latest quarter, neither at the 50 us cap nor at the 25 us mean.
  detail::WakeLead lead(50'000);
  for (int i = 0; i < 4000; ++i) lead.Observe(0, 10'000 * (1 + i % 4));
  EXPECT_GE(lead.Ns(), 30'000);
  EXPECT_LE(lead.Ns(), 41'500);

  struct Case {
    const char* what;
    std::int64_t late;
    std::int64_t settles;
  } cases[] = {
      {"wake-ups later than the cap keep the lead at the cap", 400'000, 50'000},
      {"wake-ups on time bring it down to nothing", 0, 0},
      {"wake-ups early (a signal) bring it down as well", -5'000, 0},
  };
  for (const Case& c : cases) {
    detail::WakeLead l(50'000);
    for (int i = 0; i < 1000; ++i) l.Observe(1'000'000, 1'000'000 + c.late);
    EXPECT_EQ(l.Ns(), c.settles) << c.what;
  }

  // A fixed lead is the old spin: always the whole lead.
  detail::WakeLead fixed(100'000, false);
  for (int i = 0; i < 100; ++i) fixed.Observe(0, 0);
  EXPECT_EQ(fixed.Ns(), 100'000);
}

struct Spammer : test::EngineFixture {
  detail::KeySpamLocal local;
  void SetTargets(std::initializer_list<std::uint32_t> keys) {
    int i = 0;
    for (auto k : keys) s.keySpamTargets[static_cast<std::size_t>(i++)] = k;
    s.keySpamTargetCount = i;
    s.keySpamTargetKey = s.keySpamTargets[0].load();
  }
  CycleOutcome Cycle() { return detail::RunKeySpamCycle(s, deps, local).outcome; }
  // (scan code, flags) of every record.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> Keys() {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> out;
    for (const auto& r : input.Records()) out.emplace_back(r.scanCode, r.flags);
    return out;
  }
  std::uint16_t Sc(std::uint32_t vk) { return input.ScanCodeOf(vk); }
};

TEST_F(Spammer, RotationWithCountFourThenReleasesEveryTarget) {
  SetTargets({'A', 'B', 'D'});
  s.keySpamRepeatMode = 0;
  s.keySpamRepeatTimes = 4;
  s.keySpamming = true;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Cycle(), CycleOutcome::Worked);
  EXPECT_EQ(Cycle(), CycleOutcome::Again);
  EXPECT_FALSE(s.keySpamming);
  using P = std::pair<std::uint16_t, std::uint32_t>;
  EXPECT_EQ(Keys(), (std::vector<P>{{Sc('A'), 8},
                                    {Sc('A'), 10},
                                    {Sc('B'), 8},
                                    {Sc('B'), 10},
                                    {Sc('D'), 8},
                                    {Sc('D'), 10},
                                    {Sc('A'), 8},
                                    {Sc('A'), 10},
                                    {Sc('A'), 10},
                                    {Sc('B'), 10},
                                    {Sc('D'), 10}}));
}

TEST_F(Spammer, ChordPressesAllThenReleasesAllInListOrder) {
  SetTargets({17, 'V'});
  s.keySpamChord = true;
  s.keySpamming = true;
  ASSERT_EQ(Cycle(), CycleOutcome::Worked);
  using P = std::pair<std::uint16_t, std::uint32_t>;
  EXPECT_EQ(Keys(), (std::vector<P>{{Sc(17), 8}, {Sc('V'), 8}, {Sc(17), 10}, {Sc('V'), 10}}));
  EXPECT_EQ(s.keySpamCount, 1);  // a chord counts once
}

TEST_F(Spammer, ExtendedTargetsCarryTheExtendedFlag) {
  SetTargets({37});
  s.keySpamming = true;
  Cycle();
  using P = std::pair<std::uint16_t, std::uint32_t>;
  EXPECT_EQ(Keys(), (std::vector<P>{{Sc(37), 9}, {Sc(37), 11}}));
}

TEST_F(Spammer, TheFinalCountOfTheLastRunStays) {
  SetTargets({65});
  s.keySpamRepeatMode = 0;
  s.keySpamRepeatTimes = 4;
  s.keySpamming = true;
  while (Cycle() == CycleOutcome::Worked) {}
  Cycle();
  EXPECT_EQ(s.keySpamCount, 0);
  EXPECT_EQ(s.keySpamLast, 4);
}

TEST_F(Spammer, AStartWithoutKeysIsCountedSoThePageCanSayWhy) {
  SetTargets({});
  for (auto flag : {&EngineState::reqKeySpamToggle, &EngineState::reqKeySpamStart}) {
    (s.*flag) = true;
    ProcessRequests(s, deps);
  }
  EXPECT_FALSE(s.keySpamming);
  EXPECT_EQ(s.noKeysToPress, 2u);
}

TEST_F(Spammer, StartingWithAnEmptyListDoesNothing) {
  SetTargets({});
  s.reqKeySpamStart = true;
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.keySpamming);
  s.reqKeySpamToggle = true;
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.keySpamming);
  // The toggle still wakes the thread, which finds nothing to do.
  EXPECT_EQ(platform::WaitAny(*s.keySpamEvent, *s.quitEvent, 0), platform::WaitResult::First);
  EXPECT_EQ(Cycle(), CycleOutcome::Idle);
}

TEST_F(Spammer, StopByRequestReleasesEveryTarget) {
  SetTargets({'A', 'B'});
  s.reqKeySpamToggle = true;
  ProcessRequests(s, deps);
  ASSERT_TRUE(s.keySpamming);
  s.reqKeySpamStop = true;
  ProcessRequests(s, deps);
  using P = std::pair<std::uint16_t, std::uint32_t>;
  EXPECT_EQ(Keys(), (std::vector<P>{{Sc('A'), 10}, {Sc('B'), 10}}));
}

TEST_F(Spammer, RotationContinuesAfterARestart) {
  SetTargets({'A', 'B', 'D'});
  s.keySpamming = true;
  Cycle();  // A
  s.reqKeySpamStop = true;
  ProcessRequests(s, deps);
  s.reqKeySpamStart = true;
  ProcessRequests(s, deps);
  input.Clear();
  Cycle();
  EXPECT_EQ(Keys().front().first, Sc('B'));
}

TEST_F(Spammer, AKeyChangedInASlotIsSentWithItsOwnScanCode) {
  SetTargets({'A'});
  s.keySpamming = true;
  Cycle();
  s.keySpamTargets[0] = 'Z';
  input.Clear();
  Cycle();
  EXPECT_EQ(Keys().front().first, Sc('Z'));
}

TEST_F(Spammer, RemovingTargets) {
  struct Case {
    const char* arg;
    std::vector<std::uint32_t> left;
  };
  const Case cases[] = {
      {"1", {'A', 'D'}},       {" 1abc", {'A', 'D'}},
      {"x", {'A', 'B', 'D'}},  {"5", {'A', 'B', 'D'}},
      {"-1", {'A', 'B', 'D'}}, {"", {'A', 'B', 'D'}},
      {"0", {'B', 'D'}},       {"99999999999", {'A', 'B', 'D'}},
  };
  for (const Case& c : cases) {
    SetTargets({'A', 'B', 'D'});
    RemoveKeySpamTarget(s, c.arg);
    std::vector<std::uint32_t> left;
    for (int i = 0; i < s.keySpamTargetCount; ++i) left.push_back(s.keySpamTargets[i]);
    EXPECT_EQ(left, c.left) << c.arg;
    EXPECT_EQ(s.keySpamTargetKey, c.left.front()) << c.arg;
  }
}

TEST_F(Spammer, RemovingTheOnlyTargetWhileRunningStopsTheSpammer) {
  SetTargets({'A'});
  s.keySpamming = true;
  RemoveKeySpamTarget(s, "0");
  EXPECT_EQ(s.keySpamTargetCount, 0);
  EXPECT_EQ(s.keySpamTargetKey, static_cast<std::uint32_t>('A'));  // keeps its value
  EXPECT_TRUE(EngineWoken());
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.keySpamming);
  EXPECT_TRUE(input.Records().empty());  // nothing left to release
}

}  // namespace
}  // namespace pw
