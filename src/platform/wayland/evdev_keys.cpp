#include "evdev_keys.h"

#include <linux/input-event-codes.h>

#include <algorithm>

namespace pw::platform::wayland {
namespace {

struct KeyEntry {
  std::uint16_t code;
  std::uint32_t vk;
  const char* name;  // the name KeyDisplayName shows
};

// One row per key position. Letters, digits and F1-F24 are added by rule below.
constexpr KeyEntry kKeys[] = {
    {KEY_ESC, 27, "Esc"},
    {KEY_MINUS, 189, "-"},
    {KEY_EQUAL, 187, "="},
    {KEY_BACKSPACE, 8, "Backspace"},
    {KEY_TAB, 9, "Tab"},
    {KEY_LEFTBRACE, 219, "["},
    {KEY_RIGHTBRACE, 221, "]"},
    {KEY_ENTER, 13, "Enter"},
    {KEY_LEFTCTRL, 162, "Ctrl"},
    {KEY_SEMICOLON, 186, ";"},
    {KEY_APOSTROPHE, 222, "'"},
    {KEY_GRAVE, 192, "`"},
    {KEY_LEFTSHIFT, 160, "Shift"},
    {KEY_BACKSLASH, 220, "\\"},
    {KEY_COMMA, 188, ","},
    {KEY_DOT, 190, "."},
    {KEY_SLASH, 191, "/"},
    {KEY_RIGHTSHIFT, 161, "Right Shift"},
    {KEY_KPASTERISK, 106, "Num *"},
    {KEY_LEFTALT, 164, "Alt"},
    {KEY_SPACE, 32, "Space"},
    {KEY_CAPSLOCK, 20, "Caps Lock"},
    {KEY_NUMLOCK, 144, "Num Lock"},
    {KEY_SCROLLLOCK, 145, "Scroll Lock"},
    {KEY_KP7, 103, "Num 7"},
    {KEY_KP8, 104, "Num 8"},
    {KEY_KP9, 105, "Num 9"},
    {KEY_KPMINUS, 109, "Num -"},
    {KEY_KP4, 100, "Num 4"},
    {KEY_KP5, 101, "Num 5"},
    {KEY_KP6, 102, "Num 6"},
    {KEY_KPPLUS, 107, "Num +"},
    {KEY_KP1, 97, "Num 1"},
    {KEY_KP2, 98, "Num 2"},
    {KEY_KP3, 99, "Num 3"},
    {KEY_KP0, 96, "Num 0"},
    {KEY_KPDOT, 110, "Num Del"},
    {KEY_102ND, 226, "<"},
    {KEY_KPENTER, 13, "Num Enter"},
    {KEY_RIGHTCTRL, 163, "Right Ctrl"},
    {KEY_KPSLASH, 111, "Num /"},
    {KEY_SYSRQ, 44, "Print Screen"},
    {KEY_RIGHTALT, 165, "Right Alt"},
    {KEY_HOME, 36, "Home"},
    {KEY_UP, 38, "Up"},
    {KEY_PAGEUP, 33, "Page Up"},
    {KEY_LEFT, 37, "Left"},
    {KEY_RIGHT, 39, "Right"},
    {KEY_END, 35, "End"},
    {KEY_DOWN, 40, "Down"},
    {KEY_PAGEDOWN, 34, "Page Down"},
    {KEY_INSERT, 45, "Insert"},
    {KEY_DELETE, 46, "Delete"},
    {KEY_MUTE, 173, "Mute"},
    {KEY_VOLUMEDOWN, 174, "Volume Down"},
    {KEY_VOLUMEUP, 175, "Volume Up"},
    {KEY_PAUSE, 19, "Pause"},
    {KEY_KPCOMMA, 108, "Num ,"},
    {KEY_LEFTMETA, 91, "Left Windows"},
    {KEY_RIGHTMETA, 92, "Right Windows"},
    {KEY_COMPOSE, 93, "Application"},
    {KEY_NEXTSONG, 176, "Next Track"},
    {KEY_PLAYPAUSE, 179, "Play/Pause"},
    {KEY_PREVIOUSSONG, 177, "Previous Track"},
    {KEY_STOPCD, 178, "Stop"},
    {KEY_HELP, 47, "Help"},
};

// Letters and digits by position, in the order of their virtual keys.
constexpr std::uint16_t kLetterKeys[26] = {
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
};
constexpr std::uint16_t kDigitKeys[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                          KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
// F1-F24 are not one run of kernel codes.
constexpr std::uint16_t kFunctionKeys[24] = {
    KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
    KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
    KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24,
};
constexpr std::uint32_t kVkF1 = 112;

template <std::size_t N>
int IndexOf(const std::uint16_t (&codes)[N], std::uint16_t code) {
  const auto* it = std::find(std::begin(codes), std::end(codes), code);
  return it == std::end(codes) ? -1 : static_cast<int>(it - std::begin(codes));
}

const KeyEntry* EntryOfCode(std::uint16_t code) {
  for (const KeyEntry& e : kKeys) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

// The first row for `vk`: Enter is the main key, not the keypad's.
const KeyEntry* EntryOfVk(std::uint32_t vk) {
  for (const KeyEntry& e : kKeys) {
    if (e.vk == vk) return &e;
  }
  return nullptr;
}

constexpr std::pair<std::uint16_t, std::uint32_t> kButtons[] = {
    {BTN_LEFT, 1}, {BTN_RIGHT, 2}, {BTN_MIDDLE, 4}, {BTN_SIDE, 5}, {BTN_EXTRA, 6},
};

}  // namespace

std::uint32_t VkOfEvdevKey(std::uint16_t code) {
  if (int i = IndexOf(kLetterKeys, code); i >= 0) return 'A' + static_cast<std::uint32_t>(i);
  if (int i = IndexOf(kDigitKeys, code); i >= 0) return '0' + static_cast<std::uint32_t>(i);
  if (int i = IndexOf(kFunctionKeys, code); i >= 0) return kVkF1 + static_cast<std::uint32_t>(i);
  const KeyEntry* e = EntryOfCode(code);
  return e ? e->vk : 0;
}

std::uint16_t EvdevKeyOfVk(std::uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return kLetterKeys[vk - 'A'];
  if (vk >= '0' && vk <= '9') return kDigitKeys[vk - '0'];
  if (vk >= kVkF1 && vk < kVkF1 + 24) return kFunctionKeys[vk - kVkF1];
  switch (vk) {
    case 16: return KEY_LEFTSHIFT;
    case 17: return KEY_LEFTCTRL;
    case 18: return KEY_LEFTALT;
    default: break;
  }
  const KeyEntry* e = EntryOfVk(vk);
  return e ? e->code : 0;
}

std::string EvdevKeyName(std::uint32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, char(vk));
  if (vk >= kVkF1 && vk < kVkF1 + 24) return "F" + std::to_string(vk - kVkF1 + 1);
  switch (vk) {
    case 16: return "Shift";
    case 17: return "Ctrl";
    case 18: return "Alt";
    default: break;
  }
  const KeyEntry* e = EntryOfVk(vk);
  return e ? e->name : std::string();
}

std::uint32_t ButtonOfEvdev(std::uint16_t code) {
  for (auto [evdev, button] : kButtons) {
    if (evdev == code) return button;
  }
  return 0;
}

std::uint16_t EvdevOfButton(std::uint32_t button) {
  for (auto [evdev, b] : kButtons) {
    if (b == button) return evdev;
  }
  return 0;
}

std::vector<std::uint16_t> KnownEvdevKeys() {
  std::vector<std::uint16_t> codes;
  for (const KeyEntry& e : kKeys) codes.push_back(e.code);
  codes.insert(codes.end(), std::begin(kLetterKeys), std::end(kLetterKeys));
  codes.insert(codes.end(), std::begin(kDigitKeys), std::end(kDigitKeys));
  codes.insert(codes.end(), std::begin(kFunctionKeys), std::end(kFunctionKeys));
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

}  // namespace pw::platform::wayland
