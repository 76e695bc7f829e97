#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace pw {
namespace {

using platform::InputRecord;
using platform::InputType;

struct Synthesis : test::EngineFixture {};

TEST_F(Synthesis, SendKeyFlagsAndScanCode) {
  struct Case {
    std::uint32_t vk;
    bool press;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {37, true, 9},                   // Left arrow press: scan code + extended
      {65, false, 10},                 // A release
      {45, false, 11},                 // Insert release: extended
      {65, true, 8},   {41, true, 8},  // between the arrows and Insert: not extended
      {163, true, 8},                  // right Ctrl: not extended
      {46, true, 9},   {33, false, 11},
  };
  input.SetScanCode(65, 30);
  for (const Case& c : cases) {
    input.Clear();
    SendKey(input, c.vk, c.press);
    const auto records = input.Records();
    ASSERT_EQ(records.size(), 1u);
    const InputRecord& r = records[0];
    EXPECT_EQ(r.type, InputType::Keyboard);
    EXPECT_EQ(r.flags, c.flags) << c.vk;
    EXPECT_EQ(r.vk, 0);
    EXPECT_EQ(r.scanCode, input.ScanCodeOf(c.vk));
    EXPECT_EQ(r.time, 0u);
    EXPECT_EQ(r.extraInfo, 0u);
  }
}

TEST_F(Synthesis, AbsoluteMoveNormalisesOn65536) {
  struct Case {
    std::int32_t w, h, x, y, dx, dy;
  };
  const Case cases[] = {
      {1920, 1080, 0, 0, 0, 0},
      {1920, 1080, 960, 540, 32768, 32768},
      {1366, 768, 683, 384, 32768, 32768},
      {1920, 1080, 1919, 1079, 65501, 65475},  // truncated, not rounded
      {1920, 1080, -10, 5, -341, 303},         // truncated toward zero
  };
  for (const Case& c : cases) {
    input.Clear();
    input.SetScreen({c.w, c.h});
    SendAbsoluteMove(input, c.x, c.y);
    const auto records = input.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, InputType::Mouse);
    EXPECT_EQ(records[0].flags, 0x8001u);
    EXPECT_EQ(records[0].dx, c.dx) << c.x;
    EXPECT_EQ(records[0].dy, c.dy) << c.y;
    EXPECT_EQ(records[0].mouseData, 0u);
  }
}

TEST_F(Synthesis, AbsoluteMoveWithoutAScreenSendsNothing) {
  input.SetScreen({0, 0});
  SendAbsoluteMove(input, 10, 10);
  EXPECT_TRUE(input.Records().empty());
}

}  // namespace
}  // namespace pw
