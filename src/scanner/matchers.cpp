#include <utility>

#include "scanner/scanner.h"

namespace MacroScan {

Matcher Combo(std::initializer_list<ModFamily> mods, std::int32_t vk) {
  HeldMods want;
  for (ModFamily m : mods) {
    switch (m) {
      case ModFamily::Ctrl: want.ctrl = true; break;
      case ModFamily::Alt: want.alt = true; break;
      case ModFamily::Shift: want.shift = true; break;
      case ModFamily::Win: want.win = true; break;
      default: break;
    }
  }
  const std::uint32_t code = static_cast<std::uint32_t>(vk);
  return [want, code](const UnifiedEvent& e, const HeldMods& held) {
    return e.vk == code && held == want;
  };
}

Matcher AnyOf(std::vector<Matcher> alternatives) {
  return [alts = std::move(alternatives)](const UnifiedEvent& e, const HeldMods& held) {
    for (const Matcher& m : alts) {
      if (m(e, held)) return true;
    }
    return false;
  };
}

bool IsTypingKey(const UnifiedEvent& e, const HeldMods& mods) {
  if (mods.ctrl || mods.alt || mods.win) return false;
  const std::uint32_t vk = e.vk;
  return (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || vk == 0x20 ||
         (vk >= 0x60 && vk <= 0x69) || (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDF);
}

bool IsWinAlone(const UnifiedEvent& e, const HeldMods& mods) {
  return (e.vk == 0x5B || e.vk == 0x5C) && !mods.ctrl && !mods.alt && !mods.shift;
}

SeqResult MatchSequence(const KeySequence& keys, const std::vector<Matcher>& steps) {
  // Only the first start can decide. A start takes every later step at its earliest key, so when
  // it runs out of keys the steps are not in the rest of the sequence at all, and any later start
  // sees only a tail of those same keys. Trying further starts, up to MaxSequenceStarts of them,
  // would give the same verdict at up to 500 times the work.
  if (steps.empty()) return {};
  const std::size_t n = keys.size();
  for (std::size_t s = 0; s < n; ++s) {
    if (!steps[0](*keys[s].ev, keys[s].mods)) continue;
    std::size_t k = 1;
    for (std::size_t j = s + 1; j < n && k < steps.size(); ++j) {
      if (steps[k](*keys[j].ev, keys[j].mods)) ++k;
    }
    if (k == steps.size()) return {true, keys[s].ev->time};
    return {};
  }
  return {};
}

SeqResult MatchInside(const KeySequence& keys, const Matcher& open,
                      const std::vector<Matcher>& steps, const Matcher& close, double appearSec) {
  // The same earliest-key argument as for MatchSequence holds between two moments when nothing
  // is open: a later opening key could only find the steps at the same keys or later ones, so
  // one attempt per stretch decides it, and the stretches do not overlap.
  std::size_t openCount = 0;
  std::size_t k = 0;  // steps satisfied in the current attempt
  double start = 0.0;
  double openedAt = 0.0;  // the latest open key
  for (const KeyEv& key : keys) {
    const UnifiedEvent& e = *key.ev;
    if (openCount > 0 && close(e, key.mods)) {
      // A close before the window can have appeared leaves it open (and is no step either).
      if (appearSec <= 0.0 || e.time - openedAt >= appearSec) {
        if (--openCount == 0) k = 0;
      }
      continue;
    }
    if (open(e, key.mods)) {
      if (openCount++ == 0) start = e.time;
      openedAt = e.time;
    } else if (openCount > 0 && k < steps.size() && steps[k](e, key.mods)) {
      ++k;
    } else {
      continue;
    }
    if (k == steps.size()) return {true, start};
  }
  return {};
}

SeqResult CountWithin(const KeySequence& keys, const Matcher& matcher, std::int32_t count,
                      double window) {
  if (count < 1) return {};
  std::vector<double> times;
  for (const KeyEv& k : keys) {
    if (matcher(*k.ev, k.mods)) times.push_back(k.ev->time);
  }
  const std::size_t c = static_cast<std::size_t>(count);
  if (times.size() < c) return {};
  for (std::size_t i = 0; i + c - 1 < times.size(); ++i) {
    if (times[i + c - 1] - times[i] <= window) return {true, times[i]};
  }
  return {};
}

TypingBurst FindTypingBurst(const KeySequence& keys) {
  constexpr std::size_t kBurstKeys = 8;
  constexpr double kBurstWindow = 5.0;
  std::vector<std::size_t> pos;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (IsTypingKey(*keys[i].ev, keys[i].mods)) pos.push_back(i);
  }
  if (pos.size() < kBurstKeys) return {};
  for (std::size_t i = 0; i + kBurstKeys - 1 < pos.size(); ++i) {
    const double first = keys[pos[i]].ev->time;
    const double last = keys[pos[i + kBurstKeys - 1]].ev->time;
    if (last - first <= kBurstWindow) return {true, first, pos[i + kBurstKeys - 1]};
  }
  return {};
}

}  // namespace MacroScan
