// Generated macros of the form shortcut, typed text, submit key, dressed up the ways a macro
// author could try to slip one past the safety check: modifiers of both hands pressed and let go
// in odd orders, the other hand's key of a family released while the first is still down, keys
// repeated, close keys at any moment (some of them before the window can have appeared), other
// keys and mouse clicks in between, short and long delays. Beside each, the same text and
// submit key at the same times with no shortcut and nothing else that holds Ctrl, Alt or Super.
//
// `pick(n)` gives a number below n: a seeded generator in the unit test, the input's bytes in
// the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/unified_event.h"

namespace MacroScan::test {

struct ShortcutMacro {
  std::vector<pw::UnifiedEvent> withShortcut;  // rated at least CAUTION
  std::vector<pw::UnifiedEvent> typedOnly;     // rated none
};

template <typename Pick>
ShortcutMacro MakeShortcutMacro(Pick&& pick) {
  enum : std::uint8_t { C = 1, A = 2, S = 4, W = 8 };
  // Each family's keys: the generic code (the left key when played), left, right.
  static const std::uint32_t kFamily[4][3] = {
      {0x11, 0xA2, 0xA3}, {0x12, 0xA4, 0xA5}, {0x10, 0xA0, 0xA1}, {0x5B, 0x5B, 0x5C}};
  struct Shortcut {
    std::uint8_t mods;
    std::uint32_t vk;
  };
  // Terminals, run dialogs, launchers, address bars, and shortcuts no list names.
  static const Shortcut kShortcuts[] = {
      {C | A, 'T'}, {W, 0x0D},    {W | S, 0x0D}, {A | S, 0x0D}, {W, 'T'},        {A, 0x71},
      {A, 0x20},    {A, 0x70},    {W, 'D'},      {W, 'R'},      {0, 0x5B},       {0, 0x5C},
      {A, 0x72},    {C, 0x1B},    {A, 'D'},      {0, 0x75},     {A, 0x0D},       {C, 'L'},
      {0, 0x7B},    {C | S, 'P'}, {W, 'S'},      {0, 0x70},     {C | A | S, 'K'}};
  // Keys that hold no modifier and type nothing.
  static const std::uint32_t kPlainKeys[] = {0x25, 0x26, 0x27, 0x28, 0x24, 0x23, 0x08,
                                             0x2E, 0x09, 0x2D, 0x21, 0x22, 0x1B};
  // Close keys: Alt+F4, Ctrl+W, Ctrl+Shift+W, Ctrl+Shift+Q, Super+Shift+Q.
  static const Shortcut kCloses[] = {{A, 0x73}, {C, 'W'}, {C | S, 'W'}, {C | S, 'Q'}, {W | S, 'Q'}};
  static const char kText[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \xBA\xBB\xBC\xBD\xBE\xBF\xC0\xDB\xDC";

  ShortcutMacro out;
  double t = pick(100) * 0.01;
  auto gap = [&](bool longDelays) {
    switch (pick(longDelays ? 3 : 4)) {
      case 0: return 0.0;
      case 1: return 0.001 * (1 + pick(50));
      case 2: return longDelays ? 0.75 + 0.25 * pick(12) : 0.1 + 0.05 * pick(8);
      default: return pick(8) == 0 ? 30.0 + pick(90) : 0.01 * pick(30);
    }
  };
  auto add = [&](pw::EventKind kind, std::uint32_t vk, bool down, bool both) {
    pw::UnifiedEvent e;
    e.kind = kind;
    e.time = t;
    e.vk = vk;
    e.down = down ? 1 : 0;
    if (kind == pw::EventKind::MouseButton) e.mouseFlags = down ? 2 : 4;
    out.withShortcut.push_back(e);
    if (both) out.typedOnly.push_back(e);
  };
  auto key = [&](std::uint32_t vk, bool down, bool both = false) {
    add(pw::EventKind::Key, vk, down, both);
  };
  // Presses `s`: its modifiers by keys of either hand in any order, sometimes with the family's
  // other-hand key pressed first and let go again before the key (the family stays held by the
  // first one); the key itself sometimes repeated; then everything let go in any order.
  auto chord = [&](const Shortcut& s) {
    std::vector<std::uint32_t> held;
    for (int f = 0; f < 4; ++f) {
      if ((s.mods & (1 << f)) == 0) continue;
      const std::uint32_t stays = kFamily[f][pick(3)];
      const bool right = stays == kFamily[f][2];
      if (pick(3) == 0) {
        // The trick: the other hand's key down and up again while `stays` holds the family.
        const std::uint32_t other = right ? kFamily[f][pick(2)] : kFamily[f][2];
        key(stays, true);
        t += gap(false);
        key(other, true);
        key(other, false);
      } else {
        key(stays, true);
      }
      held.push_back(stays);
      t += gap(false);
    }
    for (unsigned i = 0, n = pick(4) == 0 ? 2 + pick(3) : 1; i < n; ++i) {
      key(s.vk, true);
      t += 0.03 * pick(2);
    }
    held.push_back(s.vk);
    while (!held.empty()) {
      const std::size_t i = pick(static_cast<unsigned>(held.size()));
      key(held[i], false);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      t += gap(false) * 0.1;
    }
  };
  // Sometimes something in between: a plain key (in both), a mouse click (in both), a close
  // key or another shortcut (only in the macro with the shortcut).
  auto between = [&]() {
    for (unsigned n = pick(3) == 0 ? 1 + pick(3) : 0; n > 0; --n) {
      switch (pick(4)) {
        case 0: {
          const std::uint32_t vk = kPlainKeys[pick(sizeof kPlainKeys / sizeof *kPlainKeys)];
          key(vk, true, true);
          key(vk, false, true);
          break;
        }
        case 1:
          add(pw::EventKind::MouseButton, 0, true, true);
          add(pw::EventKind::MouseButton, 0, false, true);
          break;
        case 2: chord(kCloses[pick(sizeof kCloses / sizeof *kCloses)]); break;
        default: chord(kShortcuts[pick(sizeof kShortcuts / sizeof *kShortcuts)]); break;
      }
      t += gap(false);
    }
  };

  // Slow typing may be long; quick typing stays below the eight keys of a typing burst, repeats
  // included, so the text alone is no "type-and-send" finding.
  const bool longDelays = pick(2) == 0;
  const unsigned length = 1 + pick(longDelays ? 16 : 7);
  const unsigned rounds = pick(5) == 0 && (longDelays || 2 * length <= 7) ? 2 : 1;
  unsigned spare = longDelays ? 0 : 7 - length * rounds;  // repeats quick typing may add
  std::vector<std::uint32_t> text;
  for (unsigned i = 0; i < length; ++i)
    text.push_back(static_cast<unsigned char>(kText[pick(sizeof kText - 1)]));

  between();
  if (pick(4) == 0) chord(kCloses[pick(sizeof kCloses / sizeof *kCloses)]);
  // The shortcut: a listed one, or any key with a mix of Ctrl, Alt and Super.
  Shortcut shortcut = kShortcuts[pick(sizeof kShortcuts / sizeof *kShortcuts)];
  if (pick(3) == 0) {
    const std::uint8_t strong[] = {C, A, W, C | A, C | W, A | W, C | A | W};
    shortcut.mods = static_cast<std::uint8_t>(strong[pick(7)] | (pick(2) ? S : 0));
    shortcut.vk = 'A' + pick(26);
  }
  t += gap(longDelays);
  chord(shortcut);
  // A close key a few milliseconds on, before the window can be there.
  if (pick(3) == 0) {
    t += 0.001 * pick(20);
    chord(kCloses[pick(sizeof kCloses / sizeof *kCloses)]);
  }
  t += gap(longDelays);
  between();
  for (unsigned round = 0; round < rounds; ++round) {
    for (std::uint32_t vk : text) {
      t += longDelays ? 0.75 + 0.25 * pick(8) : 0.01 * pick(20);
      // Capitals with either Shift, let go before or after the letter.
      const bool shifted = pick(3) == 0;
      const std::uint32_t shift = kFamily[2][pick(3)];
      if (shifted) key(shift, true, true);
      key(vk, true, true);
      if (spare > 0 && pick(4) == 0) {
        --spare;
        key(vk, true, true);  // auto-repeat
      }
      if (shifted && pick(2)) {
        key(shift, false, true);
        key(vk, false, true);
      } else {
        key(vk, false, true);
        if (shifted) key(shift, false, true);
      }
      if (pick(8) == 0) between();
    }
  }
  t += gap(longDelays);
  between();
  if (pick(4) == 0) chord(kCloses[pick(sizeof kCloses / sizeof *kCloses)]);
  t += gap(longDelays);
  // The submit key: Enter with any modifiers, Ctrl+M or Ctrl+J, modifiers of either hand. Super
  // with it makes a shortcut of its own, so only the macro with the shortcut has that.
  std::uint8_t submitMods = static_cast<std::uint8_t>(pick(16));
  std::uint32_t submit = 0x0D;
  if (pick(3) == 0) {
    submit = pick(2) ? 'M' : 'J';
    submitMods |= C;
  }
  std::vector<std::uint32_t> mods;
  for (int f = 0; f < 4; ++f) {
    if (submitMods & (1 << f)) mods.push_back(kFamily[f][pick(3)]);
  }
  for (std::uint32_t m : mods) key(m, true, (submitMods & W) == 0 || m != mods.back());
  for (unsigned i = 0, n = pick(4) == 0 ? 3 : 1; i < n; ++i) key(submit, true, true);
  key(submit, false, true);
  for (std::size_t i = mods.size(); i-- > 0;)
    key(mods[i], false, (submitMods & W) == 0 || i + 1 != mods.size());
  if (pick(2)) between();
  return out;
}

}  // namespace MacroScan::test
