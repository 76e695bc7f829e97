// The hotkey matcher (input thread), the completion of a reassignment (engine thread) and the
// page functions that select and reset hotkeys (UI or pipe thread). Everything they share is
// atomic; the input thread only raises requests, so no hook ever waits for the engine.
#include <cstring>
#include <utility>

#include "engine/handlers.h"
#include "engine/hotkey_slots.h"
#include "engine/tools.h"

namespace pw {
namespace {

constexpr std::uint32_t kEscape = 27;

std::uint32_t CodeOf(const EngineState& s, const HotkeySlot& h) { return (s.*h.member).load(); }

// The first slot of the table whose key `code` is and whose action is (or, with `lock` false,
// is not) the lock toggle. Code 0 is an unassigned slot, never a key.
const HotkeySlot* SlotPressed(const EngineState& s, std::uint32_t code, bool lock) {
  if (code == 0) return nullptr;
  for (const HotkeySlot& h : kHotkeySlots) {
    if (!h.member || (h.action == HotkeyAction::LockToggle) != lock) continue;
    if (CodeOf(s, h) == code) return &h;
  }
  return nullptr;
}

bool Locked(const EngineState& s) { return s.hotkeyLockOn.load() && !s.unlocked.load(); }

}  // namespace

bool HandleHotkey(EngineState& s, std::uint32_t code) {
  if (s.hotkeyLockOn.load() && SlotPressed(s, code, true)) {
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
  const HotkeySlot* h = SlotPressed(s, code, false);
  if (!h) return false;
  switch (h->action) {
    case HotkeyAction::RecordToggle: s.reqRecordToggle = true; break;
    case HotkeyAction::PlayToggle: s.reqPlayToggle = true; break;
    case HotkeyAction::AutoToggle:
      // With the hold option the press starts the tool and the release stops it.
      if (s.holdAuto.load()) {
        s.reqAutoStart = true;
        s.holdStarted[code & 0xFF] = kHoldStartedAuto;
      } else {
        s.reqAutoToggle = true;
      }
      break;
    case HotkeyAction::KeySpamToggle:
      if (s.holdKeySpam.load()) {
        s.reqKeySpamStart = true;
        s.holdStarted[code & 0xFF] = kHoldStartedKeySpam;
      } else {
        s.reqKeySpamToggle = true;
      }
      break;
    case HotkeyAction::PlayPause: s.reqPlayPause = true; break;
    case HotkeyAction::LockToggle:
    case HotkeyAction::AddKeySpamTarget: return false;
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
  for (const HotkeySlot& h : kHotkeySlots) {
    if (name == h.name) return h.slot;
  }
  return kReassignNone;
}

std::string_view ReassignSlotName(std::uint32_t slot) {
  const HotkeySlot* h = FindHotkeySlot(slot);
  return h ? h->name : std::string_view();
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
    if (h.member && h.slot != slot && CodeOf(s, h) == code) return h.slot;
  }
  return kReassignNone;
}

void ResolveHotkeyConflict(EngineState& s, const std::string& cleanedArg) {
  const std::uint32_t slot = s.conflictSlot.exchange(kReassignNone);
  const std::uint32_t code = s.conflictCode.exchange(0);
  if (cleanedArg != "1" || slot == kReassignNone || code == 0) return;
  const HotkeySlot* asking = FindHotkeySlot(slot);
  const HotkeySlot* holder = FindHotkeySlot(HotkeySlotHolding(s, code, slot));
  if (!asking || !asking->member) return;
  const std::uint32_t old = (s.*asking->member).load();
  if (holder) (s.*holder->member).store(old);
  (s.*asking->member).store(code);
}

void RepairHotkeys(EngineState& s) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.member && IsRefusedHotkeyCode(CodeOf(s, h))) (s.*h.member).store(h.defaultCode);
  }
}

void ResetHotkeys(EngineState& s) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.member) (s.*h.member).store(h.defaultCode);
  }
}

}  // namespace pw

namespace pw::detail {

void CompleteReassignment(EngineState& s, EngineDeps&) {
  const std::uint32_t code = s.capturedKey.load();
  if (code == kEscape) return;  // Escape cancels
  const std::uint32_t slot = s.reassignSlot.load();
  const HotkeySlot* h = FindHotkeySlot(slot);
  if (!h) return;
  if (!h->member) {
    AddKeySpamTarget(s, code);
    return;
  }
  if (IsRefusedHotkeyCode(code)) return;
  if (CodeOf(s, *h) == code) return;
  if (HotkeySlotHolding(s, code, slot) != kReassignNone) {
    // Two slots on one key would leave one of them dead; the page asks first.
    s.conflictCode = code;
    s.conflictSlot = slot;
    return;
  }
  (s.*h->member).store(code);
}

}  // namespace pw::detail
