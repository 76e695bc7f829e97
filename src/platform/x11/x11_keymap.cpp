#include "x11_keymap.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cctype>

namespace pw::platform::x11 {
namespace {

struct VkKeysym {
  std::uint32_t vk;
  KeySym keysym;
};

// Virtual key -> the keysym that types it. Where several keys share a keysym (the generic and
// the left-hand modifier), the left/right-specific code comes first: it is what a key event
// reports, as the hooks of the original platform do.
constexpr VkKeysym kVkKeysyms[] = {
    {8, XK_BackSpace},
    {9, XK_Tab},
    {12, XK_Clear},
    {13, XK_Return},
    {160, XK_Shift_L},
    {161, XK_Shift_R},
    {162, XK_Control_L},
    {163, XK_Control_R},
    {164, XK_Alt_L},
    {165, XK_Alt_R},
    {16, XK_Shift_L},
    {17, XK_Control_L},
    {18, XK_Alt_L},
    {19, XK_Pause},
    {20, XK_Caps_Lock},
    {27, XK_Escape},
    {32, XK_space},
    {33, XK_Prior},
    {34, XK_Next},
    {35, XK_End},
    {36, XK_Home},
    {37, XK_Left},
    {38, XK_Up},
    {39, XK_Right},
    {40, XK_Down},
    {44, XK_Print},
    {45, XK_Insert},
    {46, XK_Delete},
    {47, XK_Help},
    {91, XK_Super_L},
    {92, XK_Super_R},
    {93, XK_Menu},
    {96, XK_KP_0},
    {97, XK_KP_1},
    {98, XK_KP_2},
    {99, XK_KP_3},
    {100, XK_KP_4},
    {101, XK_KP_5},
    {102, XK_KP_6},
    {103, XK_KP_7},
    {104, XK_KP_8},
    {105, XK_KP_9},
    {106, XK_KP_Multiply},
    {107, XK_KP_Add},
    {108, XK_KP_Separator},
    {109, XK_KP_Subtract},
    {110, XK_KP_Decimal},
    {111, XK_KP_Divide},
    {144, XK_Num_Lock},
    {145, XK_Scroll_Lock},
    {173, XF86XK_AudioMute},
    {174, XF86XK_AudioLowerVolume},
    {175, XF86XK_AudioRaiseVolume},
    {176, XF86XK_AudioNext},
    {177, XF86XK_AudioPrev},
    {178, XF86XK_AudioStop},
    {179, XF86XK_AudioPlay},
    {186, XK_semicolon},
    {187, XK_equal},
    {188, XK_comma},
    {189, XK_minus},
    {190, XK_period},
    {191, XK_slash},
    {192, XK_grave},
    {219, XK_bracketleft},
    {220, XK_backslash},
    {221, XK_bracketright},
    {222, XK_apostrophe},
    {226, XK_less},
};

// Keysyms that only ever arrive from keys (the numeric keypad with Num Lock off, the AltGr
// key) and the virtual key they report.
constexpr VkKeysym kExtraKeysymVks[] = {
    {36, XK_KP_Home},           {38, XK_KP_Up},     {33, XK_KP_Prior},  {37, XK_KP_Left},
    {12, XK_KP_Begin},          {39, XK_KP_Right},  {35, XK_KP_End},    {40, XK_KP_Down},
    {34, XK_KP_Next},           {45, XK_KP_Insert}, {46, XK_KP_Delete}, {13, XK_KP_Enter},
    {165, XK_ISO_Level3_Shift}, {164, XK_Meta_L},   {165, XK_Meta_R},   {9, XK_ISO_Left_Tab},
};

// Punctuation keys by position (evdev keycodes) for layouts whose keysym there has no virtual
// key of its own, such as the German "ß" on the US minus key.
constexpr std::pair<unsigned, std::uint32_t> kPositionalVks[] = {
    {47, 186}, {21, 187}, {59, 188}, {20, 189}, {60, 190}, {61, 191},
    {49, 192}, {34, 219}, {51, 220}, {35, 221}, {48, 222}, {94, 226},
};

struct KeysymName {
  KeySym keysym;
  const char* name;
};

constexpr KeysymName kKeysymNames[] = {
    {XK_BackSpace, "Backspace"},
    {XK_Tab, "Tab"},
    {XK_Clear, "Clear"},
    {XK_Return, "Enter"},
    {XK_KP_Enter, "Num Enter"},
    {XK_Escape, "Esc"},
    {XK_space, "Space"},
    {XK_Shift_L, "Shift"},
    {XK_Shift_R, "Right Shift"},
    {XK_Control_L, "Ctrl"},
    {XK_Control_R, "Right Ctrl"},
    {XK_Alt_L, "Alt"},
    {XK_Alt_R, "Right Alt"},
    {XK_ISO_Level3_Shift, "Right Alt"},
    {XK_Meta_L, "Alt"},
    {XK_Meta_R, "Right Alt"},
    {XK_Super_L, "Left Windows"},
    {XK_Super_R, "Right Windows"},
    {XK_Menu, "Application"},
    {XK_Pause, "Pause"},
    {XK_Caps_Lock, "Caps Lock"},
    {XK_Num_Lock, "Num Lock"},
    {XK_Scroll_Lock, "Scroll Lock"},
    {XK_Print, "Print Screen"},
    {XK_Help, "Help"},
    {XK_Prior, "Page Up"},
    {XK_Next, "Page Down"},
    {XK_End, "End"},
    {XK_Home, "Home"},
    {XK_Left, "Left"},
    {XK_Up, "Up"},
    {XK_Right, "Right"},
    {XK_Down, "Down"},
    {XK_Insert, "Insert"},
    {XK_Delete, "Delete"},
    {XK_KP_0, "Num 0"},
    {XK_KP_Insert, "Num 0"},
    {XK_KP_1, "Num 1"},
    {XK_KP_End, "Num 1"},
    {XK_KP_2, "Num 2"},
    {XK_KP_Down, "Num 2"},
    {XK_KP_3, "Num 3"},
    {XK_KP_Next, "Num 3"},
    {XK_KP_4, "Num 4"},
    {XK_KP_Left, "Num 4"},
    {XK_KP_5, "Num 5"},
    {XK_KP_Begin, "Num 5"},
    {XK_KP_6, "Num 6"},
    {XK_KP_Right, "Num 6"},
    {XK_KP_7, "Num 7"},
    {XK_KP_Home, "Num 7"},
    {XK_KP_8, "Num 8"},
    {XK_KP_Up, "Num 8"},
    {XK_KP_9, "Num 9"},
    {XK_KP_Prior, "Num 9"},
    {XK_KP_Decimal, "Num Del"},
    {XK_KP_Delete, "Num Del"},
    {XK_KP_Multiply, "Num *"},
    {XK_KP_Add, "Num +"},
    {XK_KP_Subtract, "Num -"},
    {XK_KP_Divide, "Num /"},
    {XK_KP_Separator, "Num ,"},
    {XF86XK_AudioMute, "Mute"},
    {XF86XK_AudioLowerVolume, "Volume Down"},
    {XF86XK_AudioRaiseVolume, "Volume Up"},
    {XF86XK_AudioNext, "Next Track"},
    {XF86XK_AudioPrev, "Previous Track"},
    {XF86XK_AudioStop, "Stop"},
    {XF86XK_AudioPlay, "Play/Pause"},
};

KeySym KeysymOfVk(std::uint32_t vk) {
  if ((vk >= '0' && vk <= '9')) return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  for (const auto& e : kVkKeysyms) {
    if (e.vk == vk) return e.keysym;
  }
  return NoSymbol;
}

std::uint32_t VkOfKeysym(KeySym sym) {
  KeySym lower = sym, upper = sym;
  XConvertCase(sym, &lower, &upper);
  if (lower >= XK_a && lower <= XK_z) return 'A' + static_cast<std::uint32_t>(lower - XK_a);
  if (sym >= XK_0 && sym <= XK_9) return '0' + static_cast<std::uint32_t>(sym - XK_0);
  if (sym >= XK_F1 && sym <= XK_F24) return 112 + static_cast<std::uint32_t>(sym - XK_F1);
  for (const auto& e : kVkKeysyms) {
    if (e.keysym == sym) return e.vk;
  }
  for (const auto& e : kExtraKeysymVks) {
    if (e.keysym == sym) return e.vk;
  }
  return 0;
}

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string NameOfKeysym(KeySym sym) {
  if (sym == NoSymbol) return {};
  if (sym >= XK_F1 && sym <= XK_F24) return "F" + std::to_string(sym - XK_F1 + 1);
  for (const auto& e : kKeysymNames) {
    if (e.keysym == sym) return e.name;
  }
  // Characters: the key's own character, letters in upper case.
  KeySym lower = sym, upper = sym;
  XConvertCase(sym, &lower, &upper);
  std::string out;
  if ((upper >= 0x21 && upper <= 0x7E) || (upper >= 0xA1 && upper <= 0xFF)) {
    AppendUtf8(out, upper);
  } else if ((upper & 0xFF000000UL) == 0x01000000UL) {
    AppendUtf8(out, upper & 0x00FFFFFFUL);
  }
  return out;
}

}  // namespace

void Keymap::Load(Display* display) {
  if (display) {
    // An XKB-aware client (Xlib always is) hears of layout changes only when it asks.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &xkbEventBase_, &error, &major, &minor)) {
      const unsigned mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
      XkbSelectEvents(display, XkbUseCoreKbd, mask, mask);
    }
  }
  Reload(display);
}

bool Keymap::HandleEvent(Display* display, XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request != MappingKeyboard) return false;
  } else if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
    auto& xkb = reinterpret_cast<XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbMapNotify) {
      XkbRefreshKeyboardMapping(&xkb.map);
    } else if (xkb.any.xkb_type != XkbNewKeyboardNotify) {
      return false;
    }
  } else {
    return false;
  }
  Reload(display);
  return true;
}

void Keymap::Reload(Display* display) {
  std::array<std::uint32_t, 256> vkOf{};
  std::array<unsigned, 256> keycodeOf{};
  std::array<unsigned long, 256> keysymOf{};
  if (display) {
    int minKc = 8, maxKc = 255;
    XDisplayKeycodes(display, &minKc, &maxKc);
    for (int kc = minKc; kc <= maxKc && kc < 256; ++kc) {
      const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), 0, 0);
      keysymOf[kc] = sym;
      std::uint32_t vk = sym == NoSymbol ? 0 : VkOfKeysym(sym);
      if (vk == 0) {
        for (const auto& [pos, posVk] : kPositionalVks) {
          if (pos == static_cast<unsigned>(kc)) vk = posVk;
        }
      }
      vkOf[kc] = vk;
    }
    for (std::uint32_t vk = 1; vk < 256; ++vk) {
      const KeySym sym = KeysymOfVk(vk);
      unsigned kc = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (kc == 0) {
        // A key this layout reports by position only.
        for (int k = minKc; k <= maxKc && k < 256; ++k) {
          if (vkOf[k] == vk) {
            kc = static_cast<unsigned>(k);
            break;
          }
        }
      }
      keycodeOf[vk] = kc < 256 ? kc : 0;
    }
  }
  MutexLock lock(mutex_);
  vkOfKeycode_ = vkOf;
  keycodeOfVk_ = keycodeOf;
  keysymOfKeycode_ = keysymOf;
}

std::uint32_t Keymap::VkOf(unsigned keycode) const {
  MutexLock lock(mutex_);
  return keycode < 256 ? vkOfKeycode_[keycode] : 0;
}

unsigned Keymap::KeycodeOf(std::uint32_t vk) const {
  MutexLock lock(mutex_);
  return vk < 256 ? keycodeOfVk_[vk] : 0;
}

std::vector<unsigned> Keymap::KeycodesOf(std::uint32_t vk) const {
  MutexLock lock(mutex_);
  std::vector<unsigned> out;
  for (unsigned kc = 0; kc < 256; ++kc) {
    if (vkOfKeycode_[kc] == vk && vk != 0) out.push_back(kc);
  }
  return out;
}

std::string Keymap::NameOf(std::uint32_t vk) const {
  MutexLock lock(mutex_);
  if (vk >= 256) return {};
  const unsigned kc = keycodeOfVk_[vk];
  if (kc == 0) return {};
  // Keypad digits are named after the key, not after what Num Lock makes of it.
  if (vk >= 96 && vk <= 111) return NameOfKeysym(KeysymOfVk(vk));
  return NameOfKeysym(keysymOfKeycode_[kc]);
}

}  // namespace pw::platform::x11
