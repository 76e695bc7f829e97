// Kernel key codes and virtual keys: the conversion at the edge of the Wayland backend.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "platform/wayland/evdev_keys.h"

namespace pw::platform::wayland {
namespace {

TEST(EvdevKeys, KnownPairs) {
  struct Case {
    std::uint16_t code;
    std::uint32_t vk;
    const char* name;
  } cases[] = {
      {KEY_A, 'A', "A"},           {KEY_Z, 'Z', "Z"},
      {KEY_0, '0', "0"},           {KEY_9, '9', "9"},
      {KEY_F1, 112, "F1"},         {KEY_F6, 117, "F6"},
      {KEY_F12, 123, "F12"},       {KEY_F13, 124, "F13"},
      {KEY_F24, 135, "F24"},       {KEY_ENTER, 13, "Enter"},
      {KEY_SPACE, 32, "Space"},    {KEY_ESC, 27, "Esc"},
      {KEY_LEFTCTRL, 162, "Ctrl"}, {KEY_RIGHTALT, 165, "Right Alt"},
      {KEY_PAGEUP, 33, "Page Up"}, {KEY_KP0, 96, "Num 0"},
      {KEY_MINUS, 189, "-"},       {KEY_LEFTMETA, 91, "Left Windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VkOfEvdevKey(c.code), c.vk);
    EXPECT_EQ(EvdevKeyOfVk(c.vk), c.code);
    EXPECT_EQ(EvdevKeyName(c.vk), c.name);
  }
}

TEST(EvdevKeys, SharedAndGenericKeys) {
  // Both Enter keys report Enter; typing Enter uses the main one.
  EXPECT_EQ(VkOfEvdevKey(KEY_KPENTER), 13u);
  EXPECT_EQ(EvdevKeyOfVk(13), KEY_ENTER);
  // The generic modifiers type their left-hand keys.
  EXPECT_EQ(EvdevKeyOfVk(16), KEY_LEFTSHIFT);
  EXPECT_EQ(EvdevKeyOfVk(17), KEY_LEFTCTRL);
  EXPECT_EQ(EvdevKeyOfVk(18), KEY_LEFTALT);
  // Nothing for what has no key.
  EXPECT_EQ(VkOfEvdevKey(KEY_POWER), 0u);
  EXPECT_EQ(EvdevKeyOfVk(0xFF), 0u);
  EXPECT_EQ(EvdevKeyName(0xFF), "");
}

TEST(EvdevKeys, EveryKnownKeyRoundTrips) {
  for (std::uint16_t code : KnownEvdevKeys()) {
    SCOPED_TRACE(code);
    const std::uint32_t vk = VkOfEvdevKey(code);
    ASSERT_NE(vk, 0u);
    EXPECT_FALSE(EvdevKeyName(vk).empty());
    if (code != KEY_KPENTER) {
      EXPECT_EQ(EvdevKeyOfVk(vk), code);
    }
  }
}

TEST(EvdevKeys, Buttons) {
  const std::pair<std::uint16_t, std::uint32_t> cases[] = {
      {BTN_LEFT, 1}, {BTN_RIGHT, 2}, {BTN_MIDDLE, 4}, {BTN_SIDE, 5}, {BTN_EXTRA, 6}};
  for (auto [code, button] : cases) {
    EXPECT_EQ(ButtonOfEvdev(code), button);
    EXPECT_EQ(EvdevOfButton(button), code);
  }
  EXPECT_EQ(ButtonOfEvdev(BTN_TOUCH), 0u);
  EXPECT_EQ(EvdevOfButton(3), 0u);
}

}  // namespace
}  // namespace pw::platform::wayland
