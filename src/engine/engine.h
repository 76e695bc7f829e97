// The input engine: the threads that run the tools and the request processing that starts and
// stops them.
//
// Threads: EngineThread runs ProcessRequests and is the only code that starts or stops a tool.
// AutoClickerThread, KeySpamThread and PlayerThread wait on their own event and `quitEvent`,
// re-read their settings every cycle and return when `running` is false after a wake-up.
// Anyone may raise a request (RaiseRequest in engine_state.h); nobody waits for the engine.
// The engine reaches the system only through EngineDeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace pw {

struct EngineDeps {
  platform::Clock& clock;
  platform::Input& input;
};

// Serves the request flags in their fixed order (engine thread only):
//   1 pending reassignment, 2-6 recording, 7-10 playback (the last one pause/resume),
//   11-13 auto-clicker, 14-16 key spammer, 17 tool-toggle events for a running recording.
// A request raised by an earlier step is served by a later step of the same pass. While the
// session is locked (`sessionLocked`) every request that could start something is dropped.
void ProcessRequests(EngineState& s, EngineDeps& deps);

// Thread bodies. The tool threads keep absolute deadlines on `deps.clock`: a periodic tool's
// cycles are one interval apart start to start, and the player schedules every event against
// the start of its pass. When a playback ends, by request, by reaching its end or at shutdown,
// the player releases every key and button it pressed and did not release.
void EngineThread(EngineState& s, EngineDeps& deps);
void AutoClickerThread(EngineState& s, EngineDeps& deps);
void KeySpamThread(EngineState& s, EngineDeps& deps);
void PlayerThread(EngineState& s, EngineDeps& deps);

// Hotkey matcher, called by the input hooks on the first press of a key or button while
// hotkeys are enabled. True when the press is consumed (swallowed).
bool HandleHotkey(EngineState& s, std::uint32_t code);
// Called by the input hooks on the release of a key or button whose press HandleHotkey
// consumed; drives the hold options. With `holdAuto` (`holdKeySpam`) on, that tool's hotkey
// press starts the tool and its release stops it; with the option off the press toggles and
// the release does nothing.
void HandleHotkeyRelease(EngineState& s, std::uint32_t code);

// Hotkey slot named by the page (a name of kHotkeySlots, engine/hotkey_slots.h; exact match),
// or kReassignNone for any other text.
std::uint32_t ReassignSlotByName(const std::string& name);
// Body of the reassignKey page function, `name` already stripped of brackets and quotes:
// selects the slot whose next captured key or button the engine assigns. An unknown name
// changes nothing; a pending reassignment is replaced. Signals nothing (the hooks capture).
void ReassignKey(EngineState& s, const std::string& name);
// Body of resetHotkeys: every slot back to its default (F8, F7, F6, F9, F10, pause
// unassigned). Targets, lock and a pending reassignment stay.
void ResetHotkeys(EngineState& s);
// Body of cancelReassign: ends a pending reassignment (and a waiting conflict) unchanged.
void CancelReassign(EngineState& s);
// The left and right buttons are never hotkeys: a hotkey on them would swallow every click,
// the program's own buttons included.
bool IsRefusedHotkeyCode(std::uint32_t code);
// A captured code that another hotkey slot holds is not assigned: it waits in conflictSlot /
// conflictCode. The slot holding `code` other than `slot`, or kReassignNone.
std::uint32_t HotkeySlotHolding(const EngineState& s, std::uint32_t code, std::uint32_t slot);
// Body of resolveHotkeyConflict: "1" swaps the two slots' keys (the asking slot takes the code,
// the other gets the asking slot's old key); anything else drops the captured code.
void ResolveHotkeyConflict(EngineState& s, const std::string& cleanedArg);
// Session hotkeys on a refused code go back to their defaults (files written before the rule).
void RepairHotkeys(EngineState& s);
// The page name of a reassignment slot ("rec", ..., "pause"); empty for kReassignNone.
std::string_view ReassignSlotName(std::uint32_t slot);
// Body of removeKeySpamTarget, `cleanedArg` already stripped: the slot index as decimal text
// (leading blanks and a sign allowed, trailing text ignored). Not a number or out of range:
// nothing changes. Removing the last target of a running spammer stops it.
void RemoveKeySpamTarget(EngineState& s, const std::string& cleanedArg);
void RemoveKeySpamTargetAt(EngineState& s, int index);
// The key spammer's text: at most kKeySpamTextCap bytes of well-formed UTF-8. False (and the
// text unchanged) otherwise.
inline constexpr std::size_t kKeySpamTextCap = 1000;
bool SetKeySpamText(EngineState& s, std::string_view utf8);
std::string KeySpamText(const EngineState& s);

// Appends one captured input to the running recording of the current profile, with the time
// of the counter value `stamp` read when the input arrived (any thread; takes profilesMutex
// for the append only). Dropped, and false returned, when no recording runs by the time the
// lock is held (a stop already rebased the times) or `stamp` predates the recording's start.
// The capture side decides what is recorded; it must leave out input it knows to be injected
// (relative motion included), because the tools' own input must never reach a recording.
bool AppendRecordedEvent(EngineState& s, const UnifiedEvent& event, std::int64_t stamp);

// Whether the last continued recording can be undone ("canUndoContinue"): its profile is
// current, nothing records or plays, and the events are exactly as that recording left them.
// Takes profilesMutex.
bool CanUndoContinue(EngineState& s);

// Whether undoRecord can bring back the recording the last fresh recording replaced: one is
// kept, its profile is current (same index and name) and nothing records or plays. Takes
// profilesMutex / expects it held.
bool CanUndoRecord(EngineState& s);
bool CanUndoRecordLocked(const EngineState& s) PW_REQUIRES(s.profilesMutex);
// The current profile's events become `events` the way a fresh recording replaces them (an
// import): what they replace is kept for undoRecord, and the continue-undo ends. False, and
// nothing changes, while a recording or playback runs or without a current profile.
bool ReplaceCurrentEventsLocked(EngineState& s, std::vector<UnifiedEvent> events)
    PW_REQUIRES(s.profilesMutex);
// Body of undoRecord: puts the replaced recording back into its profile. The recording it
// replaces is kept in turn, so a second undo goes back again.
void UndoRecord(EngineState& s);

// The two shared injection routines (any thread; one record per call).
// Absolute move to screen pixel (x, y), normalised as x * 65536 / width of the primary screen.
void SendAbsoluteMove(platform::Input& input, std::int32_t x, std::int32_t y);
// A key transition sent by scan code only, flags 8 (+2 release, +1 extended key).
void SendKey(platform::Input& input, std::uint32_t vk, bool press);

// The click sequence. A point's button is the auto-clicker's button code: 0 left, 1 right,
// 2 middle. Coordinates are kept to +-2^27 pixels.
struct SequencePoint {
  std::int32_t x = 0, y = 0;
  std::int32_t button = 0;
  bool operator==(const SequencePoint&) const = default;
};
std::uint64_t PackSequencePoint(const SequencePoint& p);
SequencePoint UnpackSequencePoint(std::uint64_t packed);
std::vector<SequencePoint> ClickSequence(const EngineState& s);
// Appends a point while fewer than kClickSequenceCap are set; false when full or the button is
// not 0, 1 or 2. Any thread (the input thread appends picked points, the page edits).
bool AppendSequencePoint(EngineState& s, const SequencePoint& p);
void RemoveSequencePointAt(EngineState& s, int index);
bool SetSequencePointButton(EngineState& s, int index, std::int32_t button);
void SetClickSequence(EngineState& s, const std::vector<SequencePoint>& points);

// Fast starts. A start of the auto-clicker or the key spammer at an interval under
// kFastIntervalNs is held back while `askFastStarts` is on and the current profile's warning id
// for that tool is not in `confirmedFastStarts`: FastStartWaits then tells `fastStartListener`
// and returns true, and the tool stays off (engine thread, from the start handlers).
inline constexpr std::int64_t kFastIntervalNs = 10'000'000;
enum class FastTool { Auto, KeySpam };
// "fast-click:PROFILE" / "fast-keys:PROFILE", without the characters ([ ] " , and line breaks)
// that the page's argument cleaning or the settings file's list would lose.
std::string FastStartWarningId(FastTool tool, std::string_view profile);
bool FastStartWaits(EngineState& s, FastTool tool);

// Builds the profile tool-settings text of the live settings and stores it into the current
// profile (under profilesMutex). Called after every change of tool settings.
void SaveToolSettingsToProfile(EngineState& s);

}  // namespace pw
