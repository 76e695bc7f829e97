// The click sequence: its packed points, its edits and the auto-clicker clicking it in turn.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace pw {
namespace {

TEST(SequencePoint, PackedPointsComeBackWithinTheirRange) {
  struct Case {
    SequencePoint in, out;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{1919, 1079, 2}, {1919, 1079, 2}},
      {{-1, -7680, 1}, {-1, -7680, 1}},  // monitors left of or above the primary
      {{134217727 + 5, -134217728 - 5, 0}, {134217727, -134217728, 0}},  // clamped to 2^27
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnpackSequencePoint(PackSequencePoint(c.in)), c.out) << c.in.x << "," << c.in.y;
  }
}

TEST(ClickSequenceEdits, AppendUpToTheCapRemoveAndChangeButtons) {
  EngineState s;
  EXPECT_FALSE(AppendSequencePoint(s, {1, 1, 3})) << "no such button";
  for (int i = 0; i < kClickSequenceCap; ++i) ASSERT_TRUE(AppendSequencePoint(s, {i, i, 0}));
  EXPECT_FALSE(AppendSequencePoint(s, {99, 99, 0}));
  EXPECT_EQ(ClickSequence(s).size(), static_cast<std::size_t>(kClickSequenceCap));

  SetClickSequence(s, {{10, 10, 0}, {20, 20, 1}, {30, 30, 2}});
  RemoveSequencePointAt(s, 1);
  RemoveSequencePointAt(s, 5);  // out of range: nothing
  RemoveSequencePointAt(s, -1);
  EXPECT_TRUE(SetSequencePointButton(s, 1, 0));
  EXPECT_FALSE(SetSequencePointButton(s, 2, 0));
  EXPECT_FALSE(SetSequencePointButton(s, 0, 7));
  EXPECT_EQ(ClickSequence(s), (std::vector<SequencePoint>{{10, 10, 0}, {30, 30, 0}}));
}

struct SequenceClicks : test::EngineFixture {};

TEST_F(SequenceClicks, EachCycleClicksTheNextPointWithItsButton) {
  SetClickSequence(s, {{100, 50, 0}, {200, 60, 1}, {300, 70, 2}});
  s.autoSequenceOn = true;
  s.autoLocationMode = 1;  // the sequence wins over the fixed point
  s.autoFixedX = 5;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 5;
  s.autoClicking = true;
  s.autoRunId = 1;
  detail::ToolRun run;
  std::vector<std::uint32_t> pressed;
  for (int i = 0; i < 10; ++i) {
    const std::size_t before = input.Sent().size();
    if (detail::RunClickerCycle(s, deps, run).outcome != detail::CycleOutcome::Worked) break;
    pressed.push_back(input.Sent()[before + 1].record.flags);
  }
  EXPECT_EQ(AbsoluteMoves(),
            (std::vector<platform::Point>{{100, 50}, {200, 60}, {300, 70}, {100, 50}, {200, 60}}));
  EXPECT_EQ(pressed,
            (std::vector<std::uint32_t>{platform::kMouseLeftDown, platform::kMouseRightDown,
                                        platform::kMouseMiddleDown, platform::kMouseLeftDown,
                                        platform::kMouseRightDown}));

  // A new run starts again at the first point; with the sequence off the fixed point is back.
  auto newRun = [&](std::uint32_t id) {
    s.autoClicking = false;
    detail::RunClickerCycle(s, deps, run);  // the idle pass that resets the count
    s.autoClicking = true;
    s.autoRunId = id;
    input.Clear();
    return detail::RunClickerCycle(s, deps, run).outcome;
  };
  ASSERT_EQ(newRun(2), detail::CycleOutcome::Worked);
  EXPECT_EQ(AbsoluteMoves(), (std::vector<platform::Point>{{100, 50}}));
  s.autoSequenceOn = false;
  ASSERT_EQ(newRun(3), detail::CycleOutcome::Worked);
  EXPECT_EQ(AbsoluteMoves(), (std::vector<platform::Point>{{5, 0}}));
}

}  // namespace
}  // namespace pw
