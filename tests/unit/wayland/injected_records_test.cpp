// One reading of an injected record for the three Wayland injectors: the button changes, the
// wheel in whole notches, the absolute position in pixels and the key codes.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "platform/wayland/injected_records.h"

namespace pw::platform::wayland {
namespace {

InputRecord Mouse(std::uint32_t flags, std::uint32_t data = 0) {
  InputRecord r;
  r.type = InputType::Mouse;
  r.flags = flags;
  r.mouseData = data;
  return r;
}

TEST(InjectedRecords, ButtonChangesInTheRecordsOrder) {
  struct Case {
    const char* what;
    InputRecord record;
    std::vector<ButtonChange> changes;
  } cases[] = {
      {"move only", Mouse(kMouseMove), {}},
      {"left click", Mouse(kMouseLeftDown | kMouseLeftUp), {{BTN_LEFT, true}, {BTN_LEFT, false}}},
      {"right release", Mouse(kMouseRightUp), {{BTN_RIGHT, false}}},
      {"middle press", Mouse(kMouseMiddleDown), {{BTN_MIDDLE, true}}},
      {"first side button", Mouse(kMouseXDown, 1), {{BTN_SIDE, true}}},
      {"second side button", Mouse(kMouseXUp, 2), {{BTN_EXTRA, false}}},
      {"older record without a button number", Mouse(kMouseXDown, 0), {{BTN_SIDE, true}}},
      {"several at once, left first",
       Mouse(kMouseMiddleUp | kMouseLeftDown | kMouseRightDown),
       {{BTN_LEFT, true}, {BTN_RIGHT, true}, {BTN_MIDDLE, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ButtonChangesOf(c.record), c.changes) << c.what;
  }
}

TEST(InjectedRecords, WheelGoesOutInWholeNotchesAndKeepsTheRest) {
  struct Step {
    std::int32_t delta;
    std::int32_t notches;
    std::int32_t left;
  };
  // One wheel's records in turn: fine steps add up, either way; a turn back takes from what is
  // pending.
  const Step steps[] = {{120, 1, 0},  {60, 0, 60}, {60, 1, 0},    {-240, -2, 0}, {-90, 0, -90},
                        {-30, -1, 0}, {360, 3, 0}, {119, 0, 119}, {-59, 0, 60}};
  std::int32_t remainder = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(TakeWheelNotches(remainder, s.delta), s.notches) << s.delta;
    EXPECT_EQ(remainder, s.left) << s.delta;
  }
}

TEST(InjectedRecords, NormalisedPositionsLandOnTheScreen) {
  struct Case {
    std::int32_t normalised, size, pixel;
  } cases[] = {
      {0, 1920, 0},  {32768, 1920, 960}, {65535, 1920, 1919}, {65536, 1920, 1919},
      {34, 1920, 1}, {100000, 800, 799}, {-5, 800, 0},        {30000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelOfNormalised(c.normalised, c.size), c.pixel) << c.normalised << " of " << c.size;
  }
}

TEST(InjectedRecords, MouseButtonsHaveNoKeyCode) {
  for (std::uint32_t vk : {1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(InjectedKeyCodeOf(vk), 0) << vk;
  EXPECT_EQ(InjectedKeyCodeOf('A'), KEY_A);
  EXPECT_EQ(InjectedKeyCodeOf(0x70), KEY_F1);
}

}  // namespace
}  // namespace pw::platform::wayland
