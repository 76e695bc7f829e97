// The hotkey slots: every slot the page can name for a reassignment, the EngineState member
// it sets, its default key, the name it is stored and reported under, and who may reassign it.
// The matcher, the grab set, the reset, the session file, the status report and the panel
// channel all walk this one table, so that a slot cannot be known to some of them and missing
// from others. Constant data; any thread may read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/engine_state.h"

namespace pw {

// What a press of the slot's key does.
enum class HotkeyAction : std::uint8_t {
  RecordToggle,      // reqRecordToggle
  PlayToggle,        // reqPlayToggle
  AutoToggle,        // reqAutoToggle (with holdAuto: start on press, stop on release)
  KeySpamToggle,     // reqKeySpamToggle (with holdKeySpam likewise)
  LockToggle,        // flips the lock while hotkeyLockOn is set; the only key a lock leaves live
  PlayPause,         // reqPlayPause
  AddKeySpamTarget,  // not a hotkey: the captured key joins the key spammer's targets
};

struct HotkeySlot {
  std::uint32_t slot;  // the reassignSlot value
  // The name the page's reassignKey and the panels' reassignKey command use (exact match).
  std::string_view name;
  // The hotkey's code; null for the target pseudo-slot, which holds no key of its own.
  std::atomic<std::uint32_t> EngineState::*member;
  std::uint32_t defaultCode;  // 0: unassigned (no key or button has that code)
  // The key the slot's hotkey goes by in the page's JSON and in the session's options line
  // ("hkRec"); empty for the target pseudo-slot.
  std::string_view storedName;
  bool inTrackerStatus;   // reported by getTrackerStatus under storedName
  bool panelMayReassign;  // a detached panel may start its reassignment
  HotkeyAction action;
};

// Table order is the matching order: a code held by two slots acts for the first one only.
inline constexpr HotkeySlot kHotkeySlots[] = {
    {kReassignRec, "rec", &EngineState::hkRec, 119, "hkRec", true, true,  // F8
     HotkeyAction::RecordToggle},
    {kReassignPlay, "play", &EngineState::hkPlay, 118, "hkPlay", true, true,  // F7
     HotkeyAction::PlayToggle},
    {kReassignAuto, "auto", &EngineState::hkAuto, 117, "hkAuto", true, true,  // F6
     HotkeyAction::AutoToggle},
    {kReassignKeySpamHotkey, "keyspamhotkey", &EngineState::hkKeySpam, 120, "hkKeySpam", true, true,
     HotkeyAction::KeySpamToggle},  // F9
    {kReassignKeySpamTarget, "keyspamtarget", nullptr, 0, "", false, true,
     HotkeyAction::AddKeySpamTarget},
    // The panels carry no control for the lock key; the recorder's carries the pause key's.
    {kReassignUnlock, "unlock", &EngineState::hkUnlock, 121, "hkUnlock", true, false,  // F10
     HotkeyAction::LockToggle},
    {kReassignPause, "pause", &EngineState::hkPause, 0, "hkPause", false, true,
     HotkeyAction::PlayPause},
};

// The slot with that reassignSlot value; null for kReassignNone and unknown values.
constexpr const HotkeySlot* FindHotkeySlot(std::uint32_t slot) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.slot == slot) return &h;
  }
  return nullptr;
}

// The slot of a value the table is known to hold (compile-time lookups of the other tables).
consteval const HotkeySlot& HotkeySlotOf(std::uint32_t slot) {
  const HotkeySlot* h = FindHotkeySlot(slot);
  if (!h) throw "not a hotkey slot";  // stops the compilation
  return *h;
}

}  // namespace pw
