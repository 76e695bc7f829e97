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

// The five hotkey slots, the member each sets and its default key.
struct HotkeySlot {
  std::uint32_t slot;
  std::atomic<std::uint32_t> EngineState::*member;
  std::uint32_t defaultCode;
};
constexpr HotkeySlot kHotkeySlots[] = {
    {kReassignRec, &EngineState::hkRec, 119},                // F8
    {kReassignPlay, &EngineState::hkPlay, 118},              // F7
    {kReassignAuto, &EngineState::hkAuto, 117},              // F6
    {kReassignKeySpamHotkey, &EngineState::hkKeySpam, 120},  // F9
    {kReassignUnlock, &EngineState::hkUnlock, 121},          // F10
    {kReassignPause, &EngineState::hkPause, 0},              // unassigned
};

const HotkeySlot* FindHotkeySlot(std::uint32_t slot) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.slot == slot) return &h;
  }
  return nullptr;
}

bool Locked(const EngineState& s) { return s.hotkeyLockOn.load() && !s.unlocked.load(); }

}  // namespace

bool HandleHotkey(EngineState& s, std::uint32_t code) {
  if (code == s.hkUnlock.load() && s.hotkeyLockOn.load()) {
    bool wasUnlocked = s.unlocked.load();
    while (!s.unlocked.compare_exchange_weak(wasUnlocked, !wasUnlocked)) {}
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
    case HotkeyMatch::Rec: s.reqRecordToggle = true; break;
    case HotkeyMatch::Play: s.reqPlayToggle = true; break;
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
    case HotkeyMatch::Pause: s.reqPlayPause = true; break;
    case HotkeyMatch::None: return false;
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

const char* ReassignSlotName(std::uint32_t slot) {
  for (const SlotName& entry : kSlotNames) {
    if (slot == entry.slot) return entry.name;
  }
  return "";
}

void ReassignKey(EngineState& s, const std::string& name) {
  const std::uint32_t slot = ReassignSlotByName(name);
  if (slot == kReassignNone) return;
  s.conflictSlot = kReassignNone;
  s.conflictCode = 0;
  s.reassignSlot = slot;
}

void CancelReassign(EngineState& s) {
  s.reassignSlot = kReassignNone;
  s.capturedKey = 0;
  s.conflictSlot = kReassignNone;
  s.conflictCode = 0;
}

bool IsRefusedHotkeyCode(std::uint32_t code) { return code == 1 || code == 2; }

std::uint32_t HotkeySlotHolding(const EngineState& s, std::uint32_t code, std::uint32_t slot) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.slot != slot && (s.*h.member).load() == code) return h.slot;
  }
  return kReassignNone;
}

void ResolveHotkeyConflict(EngineState& s, const std::string& cleanedArg) {
  const std::uint32_t slot = s.conflictSlot.exchange(kReassignNone);
  const std::uint32_t code = s.conflictCode.exchange(0);
  if (cleanedArg != "1" || slot == kReassignNone || code == 0) return;
  const HotkeySlot* asking = FindHotkeySlot(slot);
  const HotkeySlot* holder = FindHotkeySlot(HotkeySlotHolding(s, code, slot));
  if (!asking) return;
  const std::uint32_t old = (s.*asking->member).load();
  if (holder) (s.*holder->member).store(old);
  (s.*asking->member).store(code);
}

void RepairHotkeys(EngineState& s) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (IsRefusedHotkeyCode((s.*h.member).load())) (s.*h.member).store(h.defaultCode);
  }
}

void ResetHotkeys(EngineState& s) {
  for (const HotkeySlot& h : kHotkeySlots) (s.*h.member).store(h.defaultCode);
}

}  // namespace pw

namespace pw::detail {

void CompleteReassignment(EngineState& s, EngineDeps&) {
  const std::uint32_t code = s.capturedKey.load();
  if (code == kEscape) return;  // Escape cancels
  const std::uint32_t slot = s.reassignSlot.load();
  if (slot == kReassignKeySpamTarget) {
    AddKeySpamTarget(s, code);
    return;
  }
  const HotkeySlot* h = FindHotkeySlot(slot);
  if (!h || IsRefusedHotkeyCode(code)) return;
  if ((s.*h->member).load() == code) return;
  if (HotkeySlotHolding(s, code, slot) != kReassignNone) {
    // Two slots on one key would leave one of them dead; the page asks first.
    s.conflictCode = code;
    s.conflictSlot = slot;
    return;
  }
  (s.*h->member).store(code);
}

}  // namespace pw::detail
