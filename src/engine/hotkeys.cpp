// The hotkey matcher (input thread), the completion of a reassignment (engine thread) and the
// page functions that select and reset hotkeys (UI or pipe thread). Everything they share is
// atomic; the input thread only raises requests, so no hook ever waits for the engine.
#include <cstring>
#include <utility>

#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw {
namespace {

constexpr std::uint32_t kEscape = 27;

struct SlotName {
  const char* name;
  std::uint32_t slot;
};
constexpr SlotName kSlotNames[] = {
    {"rec", kReassignRec},
    {"play", kReassignPlay},
    {"auto", kReassignAuto},
    {"keyspamhotkey", kReassignKeySpamHotkey},
    {"keyspamtarget", kReassignKeySpamTarget},
    {"unlock", kReassignUnlock},
    {"pause", kReassignPause},
};

// Which tool hotkey a code stands for, first match in the order record, play, auto, spammer:
// a code held by two slots acts for the first only.
enum class HotkeyMatch { None, Rec, Play, Auto, KeySpam, Pause };

HotkeyMatch MatchHotkey(const EngineState& s, std::uint32_t code) {
  if (code == s.hkRec.load()) return HotkeyMatch::Rec;
  if (code == s.hkPlay.load()) return HotkeyMatch::Play;
  if (code == s.hkAuto.load()) return HotkeyMatch::Auto;
  if (code == s.hkKeySpam.load()) return HotkeyMatch::KeySpam;
  // The pause slot starts unassigned (0); no key or button has that code.
  if (code != 0 && code == s.hkPause.load()) return HotkeyMatch::Pause;
  return HotkeyMatch::None;
}

bool Locked(const EngineState& s) { return s.hotkeyLockOn.load() && !s.unlocked.load(); }

}  // namespace

bool HandleHotkey(EngineState& s, std::uint32_t code) {
  if (code == s.hkUnlock.load() && s.hotkeyLockOn.load()) {
    bool wasUnlocked = s.unlocked.load();
    while (!s.unlocked.compare_exchange_weak(wasUnlocked, !wasUnlocked)) {
    }
    if (wasUnlocked) {
      // Locking stops everything that runs.
      s.reqAutoStop = true;
      s.reqKeySpamStop = true;
      s.reqPlayStop = true;
    }
    SignalEvent(s.engineEvent);
    return true;
  }
  if (Locked(s)) return false;
  switch (MatchHotkey(s, code)) {
    case HotkeyMatch::Rec:
      s.reqRecordToggle = true;
      break;
    case HotkeyMatch::Play:
      s.reqPlayToggle = true;
      break;
    case HotkeyMatch::Auto:
      // With the hold option the press starts the tool and the release stops it.
      if (s.holdAuto.load()) {
        s.reqAutoStart = true;
        s.holdStarted[code & 0xFF] = kHoldStartedAuto;
      } else {
        s.reqAutoToggle = true;
      }
      break;
    case HotkeyMatch::KeySpam:
      if (s.holdKeySpam.load()) {
        s.reqKeySpamStart = true;
        s.holdStarted[code & 0xFF] = kHoldStartedKeySpam;
      } else {
        s.reqKeySpamToggle = true;
      }
      break;
    case HotkeyMatch::Pause:
      s.reqPlayPause = true;
      break;
    case HotkeyMatch::None:
      return false;
  }
  SignalEvent(s.engineEvent);
  return true;
}

void HandleHotkeyRelease(EngineState& s, std::uint32_t code) {
  // The release stops what its own press started, whatever the hotkeys and hold options are
  // now: a hotkey reassigned or an option switched off while the key is held must not leave
  // the tool running.
  const std::uint8_t started = std::exchange(s.holdStarted[code & 0xFF], kHoldStartedNothing);
  // Locking has already stopped the tools (the unlock key acts on its press only).
  if (Locked(s)) return;
  if (started == kHoldStartedAuto) RaiseRequest(s, s.reqAutoStop);
  if (started == kHoldStartedKeySpam) RaiseRequest(s, s.reqKeySpamStop);
}

std::uint32_t ReassignSlotByName(const std::string& name) {
  for (const SlotName& entry : kSlotNames) {
    if (name == entry.name) return entry.slot;
  }
  return kReassignNone;
}

void ReassignKey(EngineState& s, const std::string& name) {
  const std::uint32_t slot = ReassignSlotByName(name);
  if (slot != kReassignNone) s.reassignSlot = slot;
}

void ResetHotkeys(EngineState& s) {
  s.hkRec = 119;
  s.hkPlay = 118;
  s.hkAuto = 117;
  s.hkKeySpam = 120;
  s.hkUnlock = 121;
  s.hkPause = 0;
}

}  // namespace pw

namespace pw::detail {

void CompleteReassignment(EngineState& s, EngineDeps&) {
  const std::uint32_t code = s.capturedKey.load();
  if (code == kEscape) return;  // Escape cancels
  switch (s.reassignSlot.load()) {
    case kReassignRec:
      s.hkRec = code;
      break;
    case kReassignPlay:
      s.hkPlay = code;
      break;
    case kReassignAuto:
      s.hkAuto = code;
      break;
    case kReassignKeySpamHotkey:
      s.hkKeySpam = code;
      break;
    case kReassignKeySpamTarget:
      AddKeySpamTarget(s, code);
      break;
    case kReassignUnlock:
      s.hkUnlock = code;
      break;
    case kReassignPause:
      s.hkPause = code;
      break;
    default:
      break;
  }
}

}  // namespace pw::detail
