// Builds recordings key by key for the scanner tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/unified_event.h"

namespace MacroScan::test {

inline constexpr std::uint32_t kCtrl = 0x11, kAlt = 0x12, kShift = 0x10, kLCtrl = 0xA2,
                               kRAlt = 0xA5, kLShift = 0xA0, kRShift = 0xA1, kLWin = 0x5B,
                               kRWin = 0x5C, kEnter = 0x0D, kTab = 0x09, kBack = 0x08,
                               kDelete = 0x2E, kEscape = 0x1B, kSnapshot = 0x2C, kF4 = 0x73,
                               kF6 = 0x75, kF1 = 0x70, kF2 = 0x71, kF12 = 0x7B, kSpace = 0x20,
                               kUp = 0x26, kInsert = 0x2D, kPageUp = 0x21, kPageDown = 0x22,
                               kRCtrl = 0xA3, kLAlt = 0xA4, kF3 = 0x72;

class Recording {
 public:
  Recording& Down(std::uint32_t vk, double t) { return Add(vk, 1, t); }
  Recording& Up(std::uint32_t vk, double t) { return Add(vk, 0, t); }
  // Presses the modifiers in order, taps `vk`, and releases the modifiers in reverse, all at `t`.
  Recording& Tap(std::uint32_t vk, double t, std::initializer_list<std::uint32_t> mods = {}) {
    for (std::uint32_t m : mods) Down(m, t);
    Down(vk, t).Up(vk, t);
    for (auto it = std::rbegin(mods); it != std::rend(mods); ++it) Up(*it, t);
    return *this;
  }
  // Taps each character of `text` (upper-case letters and digits are their own key codes).
  Recording& Type(const char* text, double t, double step = 0.0) {
    for (const char* p = text; *p; ++p, t += step) Tap(static_cast<unsigned char>(*p), t);
    return *this;
  }
  // A tool switch: tool 1 is the auto-clicker, 2 the key spammer.
  Recording& Tool(std::uint32_t tool, bool on, double t) {
    pw::UnifiedEvent e;
    e.kind = pw::EventKind::ToolToggle;
    e.time = t;
    e.vk = tool;
    e.down = on ? 1 : 0;
    events.push_back(e);
    return *this;
  }
  Recording& Mouse(double t) {
    pw::UnifiedEvent e;
    e.kind = pw::EventKind::MouseButton;
    e.time = t;
    e.mouseFlags = 2;
    events.push_back(e);
    return *this;
  }

  std::vector<pw::UnifiedEvent> events;

 private:
  Recording& Add(std::uint32_t vk, std::uint8_t down, double t) {
    pw::UnifiedEvent e;
    e.kind = pw::EventKind::Key;
    e.time = t;
    e.vk = vk;
    e.down = down;
    events.push_back(e);
    return *this;
  }
};

}  // namespace MacroScan::test
