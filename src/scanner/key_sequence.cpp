#include "scanner/scanner.h"

namespace MacroScan {

ModFamily FamilyOf(std::uint32_t vk) {
  switch (vk) {
    case 0x11:
    case 0xA2:
    case 0xA3: return ModFamily::Ctrl;
    case 0x12:
    case 0xA4:
    case 0xA5: return ModFamily::Alt;
    case 0x10:
    case 0xA0:
    case 0xA1: return ModFamily::Shift;
    case 0x5B:
    case 0x5C: return ModFamily::Win;
    default: return ModFamily::None;
  }
}

KeySequence BuildKeySequence(const std::vector<UnifiedEvent>& events, KeyReading reading) {
  KeySequence keys;
  keys.reserve(events.size());
  HeldMods held;
  std::uint8_t down = 0;  // PerKey: one bit per physical modifier key
  for (const UnifiedEvent& e : events) {
    if (e.kind != pw::EventKind::Key) continue;
    const bool press = e.down != 0;
    // The copy is taken before the flag update so that a modifier's own press does not count
    // as held; a rule can then look for the press of a Windows key itself.
    if (press)
      keys.push_back(KeyEv{&e, reading == KeyReading::PerKey ? ModsOfKeysDown(down) : held});
    switch (FamilyOf(e.vk)) {
      case ModFamily::Ctrl: held.ctrl = press; break;
      case ModFamily::Alt: held.alt = press; break;
      case ModFamily::Shift: held.shift = press; break;
      case ModFamily::Win: held.win = press; break;
      case ModFamily::None: break;
    }
    down = KeysDownAfter(down, e.vk, press);
  }
  return keys;
}

}  // namespace MacroScan
