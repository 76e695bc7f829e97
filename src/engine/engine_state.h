// EngineState: the process-wide runtime record every thread of the input engine shares.
//
// Guarding, field by field:
// - Every single field is a std::atomic; readers load it on each use, so a change made by the
//   page takes effect at the next cycle of a tool without a restart.
// - `profiles`, every profile's name, settings and events, and the recording bookkeeping
//   (`recordStart`, `keptCount`, `restoreProfile`, `backupEvents`, `snapshotEvents`,
//   `replacedProfile`, `replacedProfileName`, `replacedEvents`) are
//   GUARDED_BY(profilesMutex). The mutex is held only for short work and never across a wait, a
//   sleep or injected input. `currentProfile` is written under it and may be read without it.
// - The input-tracking tables are owned by the input thread.
// - The five events are created by start-up before any worker runs and closed by shutdown after
//   every worker has been joined; in between the pointers are constant.
//
// The program has one instance, `engineState`. Functions take an EngineState& so that tests
// can run on their own instances.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/unified_event.h"
#include "platform/event.h"
#include "platform/mutex.h"

namespace pw {

namespace platform {
class InputCapture;
}

struct Profile {
  std::string name;
  std::string settings;  // the profile's tool-settings text; may be empty
  std::vector<UnifiedEvent> events;
};

inline constexpr int kMaxProfiles = 3;
inline constexpr int kKeySpamSlots = 256;
inline constexpr int kKeySpamCap = 3;
inline constexpr const char kDefaultProfileName[] = "Default Tracking Profile";
inline constexpr int kClickSequenceCap = 64;

// What a held hotkey started (`holdStarted`).
inline constexpr std::uint8_t kHoldStartedNothing = 0;
inline constexpr std::uint8_t kHoldStartedAuto = 1;
inline constexpr std::uint8_t kHoldStartedKeySpam = 2;

// Hotkey slots being reassigned (`reassignSlot`).
enum ReassignSlot : std::uint32_t {
  kReassignNone = 0,
  kReassignRec = 1,
  kReassignPlay = 2,
  kReassignAuto = 3,
  kReassignKeySpamHotkey = 4,
  kReassignKeySpamTarget = 5,
  kReassignUnlock = 6,
  kReassignPause = 7,
};

// A start held back until the user confirms it: which tool ("auto" or "keyspam"), its
// interval, and the warning id that answering yes records.
struct FastStartAsk {
  std::string tool;
  std::int64_t intervalMs = 0;
  std::string warningId;
};

struct EngineState {
  EngineState();
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  // Lifecycle and clock.
  std::atomic<bool> running{true};
  std::int64_t qpcFrequency = 0;  // start-up only, before any worker starts
  std::atomic<std::uint32_t> inputThreadId{0};

  // Events; see the header comment for their lifetime.
  std::unique_ptr<platform::Event> quitEvent;       // manual reset
  std::unique_ptr<platform::Event> engineEvent;     // auto reset
  std::unique_ptr<platform::Event> autoClickEvent;  // auto reset
  std::unique_ptr<platform::Event> keySpamEvent;    // auto reset
  std::unique_ptr<platform::Event> playbackEvent;   // auto reset
  // The program's own addition to the five: something the session holds may have changed
  // (NoticeChanges); the autosave sleeps on it. Auto reset, created and closed with the five.
  std::unique_ptr<platform::Event> changedEvent;

  // Auto-clicker settings.
  std::atomic<std::int32_t> autoHours{0};
  std::atomic<std::int32_t> autoMinutes{0};
  std::atomic<std::int32_t> autoSeconds{0};
  std::atomic<std::int32_t> autoMillis{5};
  std::atomic<std::int32_t> autoButton{0};      // 0 left, 1 right, 2 middle
  std::atomic<std::int32_t> autoClickType{0};   // 1 double, else single
  std::atomic<std::int32_t> autoRepeatMode{1};  // 0 count, else until stopped
  std::atomic<std::int32_t> autoRepeatTimes{10};
  std::atomic<std::int32_t> autoLocationMode{0};  // 1 fixed point, else at the pointer
  std::atomic<std::int32_t> autoFixedX{0};
  std::atomic<std::int32_t> autoFixedY{0};

  // Key-spammer settings.
  std::atomic<std::int32_t> keySpamHours{0};
  std::atomic<std::int32_t> keySpamMinutes{0};
  std::atomic<std::int32_t> keySpamSeconds{0};
  std::atomic<std::int32_t> keySpamMillis{5};
  std::atomic<std::int32_t> keySpamRepeatMode{1};
  std::atomic<std::int32_t> keySpamRepeatTimes{10};
  std::array<std::atomic<std::uint32_t>, kKeySpamSlots> keySpamTargets{};  // slot 0 = 32
  std::atomic<std::int32_t> keySpamTargetCount{1};
  std::atomic<bool> keySpamChord{false};
  std::atomic<std::uint32_t> keySpamTargetKey{32};

  // Macro options.
  std::atomic<bool> trackMoves{true};
  std::atomic<bool> trackClicks{true};
  std::atomic<bool> trackScroll{true};
  std::atomic<bool> trackKeys{true};
  std::atomic<bool> trackRelative{false};
  std::atomic<float> playSpeed{1.0f};
  std::atomic<bool> playLoop{false};
  std::atomic<std::int32_t> playLoopDelayMs{500};
  std::atomic<bool> holdAuto{false};
  std::atomic<bool> holdKeySpam{false};

  // Hotkeys and lock. Each hotkey's default (F8, F7, F6, F9, F10) is set by the constructor
  // from kHotkeySlots (engine/hotkey_slots.h), the table of every slot.
  std::atomic<std::uint32_t> hkRec;
  std::atomic<std::uint32_t> hkPlay;
  std::atomic<std::uint32_t> hkAuto;
  std::atomic<std::uint32_t> hkKeySpam;
  std::atomic<std::uint32_t> hkUnlock;
  std::atomic<bool> hotkeysEnabled{true};
  std::atomic<bool> hotkeyLockOn{true};
  std::atomic<bool> unlocked{true};
  std::atomic<bool> stopToolsWithMacro{true};
  std::atomic<std::uint32_t> reassignSlot{kReassignNone};
  std::atomic<std::uint32_t> capturedKey{0};
  // A captured key that another hotkey slot already holds waits here until the page decides
  // (ResolveHotkeyConflict): the slot that asked for it and the code; 0 when none waits.
  std::atomic<std::uint32_t> conflictSlot{kReassignNone};
  std::atomic<std::uint32_t> conflictCode{0};
  std::atomic<bool> pickingLocation{false};

  // Run state.
  std::atomic<bool> autoClicking{false};
  std::atomic<std::int32_t> autoClickCount{0};
  // The mouse buttons the auto-clicker has pressed and not yet released (their press flags), so
  // that a stop releases exactly those: whichever of the clicker and the stop takes a button's
  // bit sends its one release.
  std::atomic<std::uint32_t> autoHeldButtons{0};
  std::atomic<bool> keySpamming{false};
  std::atomic<std::int32_t> keySpamCount{0};
  // The final counts of the last finished runs, kept until the next run ends.
  std::atomic<std::int32_t> autoClickLast{0};
  std::atomic<std::int32_t> keySpamLast{0};
  // How often a play found no recording and a key-spammer start found no keys, so that the
  // page can say why a hotkey did nothing.
  std::atomic<std::uint32_t> nothingToPlay{0};
  std::atomic<std::uint32_t> noKeysToPress{0};
  std::atomic<bool> recording{false};
  std::atomic<bool> playing{false};
  std::atomic<bool> panelHover{false};
  // The desktop session is locked: nothing runs, nothing starts, nothing is recorded, and the
  // hooks take no input until it unlocks. Written by the input thread.
  std::atomic<bool> sessionLocked{false};

  // Request flags: a producer stores true and signals engineEvent (RaiseRequest);
  // ProcessRequests consumes each by exchanging it with false.
  std::atomic<bool> reqRecordToggle{false};
  std::atomic<bool> reqRecordStart{false};
  std::atomic<bool> reqRecordContinue{false};
  std::atomic<bool> reqUndoContinue{false};
  std::atomic<bool> reqRecordStop{false};
  std::atomic<bool> reqPlayToggle{false};
  std::atomic<bool> reqPlayStart{false};
  std::atomic<bool> reqPlayStop{false};
  std::atomic<bool> reqAutoToggle{false};
  std::atomic<bool> reqAutoStart{false};
  std::atomic<bool> reqAutoStop{false};
  std::atomic<bool> reqKeySpamToggle{false};
  std::atomic<bool> reqKeySpamStart{false};
  std::atomic<bool> reqKeySpamStop{false};

  // Input-tracking tables: owned by the input thread.
  std::array<bool, 256> keyDown{};
  std::array<bool, 256> keySwallowed{};
  std::array<bool, 256> buttonDown{};
  std::array<bool, 256> buttonSwallowed{};
  std::array<bool, 8> pressOnOwnWindow{};
  // Which tool a held hotkey code started with its hold option (kHoldStarted*), so that its
  // release stops that tool even when the hotkey or the option changed in between.
  std::array<std::uint8_t, 256> holdStarted{};
  std::int32_t lastMousePosX = 0;
  std::int32_t lastMousePosY = 0;
  std::string ownExePath;  // fetched on first need

  // Codes whose grab another program holds (one bit per code 0..255), published by the input
  // thread after each change of the grab set; read by the status report.
  std::array<std::atomic<std::uint64_t>, 4> hotkeyConflictBits{};

  // Playback steering, stored in the session's options line.
  std::atomic<std::int32_t> playRepeatTimes{1};  // passes of a playback that does not loop
  std::atomic<std::uint32_t> hkPause;            // pauses and resumes a playback; 0 unassigned
  std::atomic<bool> playPaused{false};
  std::atomic<bool> reqPlayPause{false};  // served after the other playback requests
  // Progress of the running playback, published by the player thread.
  std::atomic<std::int32_t> playEventIndex{0};  // events of this pass performed so far
  std::atomic<std::int32_t> playEventCount{0};
  std::atomic<std::int64_t> playElapsedMs{0};   // of this pass, pauses left out
  std::atomic<std::int64_t> playTotalMs{0};     // of this pass at the current speed
  std::atomic<std::int32_t> playPassNumber{0};  // 1 for the first pass

  // Natural timing of the two periodic tools, stored in the session's options line.
  std::atomic<std::int32_t> autoJitterMs{0};  // interval varies by up to this, either way
  std::atomic<std::int32_t> keySpamJitterMs{0};
  std::atomic<std::int32_t> autoOffsetRadius{0};  // pixels around the fixed point
  std::atomic<std::int32_t> autoHoldMs{0};        // how long each click holds its button
  std::atomic<std::int64_t> autoStopAfterMs{0};   // 0: no time limit
  std::atomic<std::int64_t> keySpamStopAfterMs{0};
  std::atomic<std::uint64_t> timingSeed{0};  // 0: a fresh unpredictable seed per run
  // Delayed starts, stored in the session's options line: a countdown in milliseconds, or a
  // time by the wall clock (milliseconds since the Unix epoch; a time already past moves on by
  // whole days to its next coming). 0: none; a set time wins over a countdown.
  std::atomic<std::int64_t> autoStartDelayMs{0};
  std::atomic<std::int64_t> autoStartAtMs{0};
  std::atomic<std::int64_t> keySpamStartDelayMs{0};
  std::atomic<std::int64_t> keySpamStartAtMs{0};
  std::atomic<std::int64_t> playStartDelayMs{0};
  std::atomic<std::int64_t> playStartAtMs{0};
  // Published by a tool's thread while a started tool waits for its start: the milliseconds
  // left, rounded up; 0 otherwise. The tool counts as running meanwhile, so that its hotkey or
  // a stop cancels the wait.
  std::atomic<std::int64_t> autoCountdownMs{0};
  std::atomic<std::int64_t> keySpamCountdownMs{0};
  std::atomic<std::int64_t> playCountdownMs{0};
  // Raised each time a tool is switched on, so that its thread sees a new run even when a stop
  // and a start both came between two of its cycles.
  std::atomic<std::uint32_t> autoRunId{0};
  std::atomic<std::uint32_t> keySpamRunId{0};
  // The key spammer's text mode: while `keySpamTextOn`, each cycle types the whole of
  // `keySpamText` (UTF-8) instead of pressing the key list. Both are stored in the session's
  // options line.
  std::atomic<bool> keySpamTextOn{false};
  mutable Mutex keySpamTextMutex;
  std::string keySpamText PW_GUARDED_BY(keySpamTextMutex);

  // The click sequence: points the auto-clicker clicks in turn, each with its own button,
  // packed one to a slot (PackSequencePoint in engine.h). Used instead of the pointer or the
  // fixed point while `autoSequenceOn`; stored in the session's options line. A writer stores
  // the slots before the count, so a reader never sees a slot that was not written.
  std::array<std::atomic<std::uint64_t>, kClickSequenceCap> clickSequence{};
  std::atomic<std::int32_t> clickSequenceCount{0};
  std::atomic<bool> autoSequenceOn{false};
  // While not 0, the next left click anywhere appends a point with button (value - 1);
  // a right or middle click cancels.
  std::atomic<std::uint32_t> pickingSequence{0};

  // The running input loop (set by the input thread for its lifetime) and a fingerprint of the
  // grab set it was last told about: the loop does not look for changes on its own, so
  // NoticeGrabChanges (engine/capture.h) tells it when the codes to swallow changed.
  std::atomic<platform::InputCapture*> inputCapture{nullptr};
  std::atomic<std::uint64_t> grabsFingerprint{0};
  // Told by NoticeChanges that what the page shows may have changed, so that a page which
  // polls slowly while nothing runs answers a hotkey or a panel at once. Set by start-up.
  std::atomic<void (*)()> statusListener{nullptr};
  // Told of the same changes, and of a tool that ended on its own (its count or time reached,
  // a playback at its end), with its context: the tray icon's refresh. Set before the threads
  // start and cleared after they ended.
  void (*changeListener)(void* context) = nullptr;
  void* changeListenerContext = nullptr;

  // Fast starts (engine/fast_start.cpp): while `askFastStarts` is on, a start of the
  // auto-clicker or the key spammer at an interval under 10 ms waits for the user's yes, once
  // per profile; `confirmedFastStarts` holds the warning ids already answered (mirrored from
  // the application settings). The listener is told of each start held back; set before the
  // threads start and cleared after they ended.
  std::atomic<bool> askFastStarts{false};
  std::function<void(const FastStartAsk&)> fastStartListener;

  // Profiles and recordings.
  Mutex profilesMutex;
  std::vector<Profile> profiles PW_GUARDED_BY(profilesMutex);  // at most 3
  std::atomic<std::int32_t> currentProfile{0};                 // written under profilesMutex
  std::int64_t recordStart PW_GUARDED_BY(profilesMutex) = 0;
  std::uint64_t keptCount PW_GUARDED_BY(profilesMutex) = 0;
  std::int32_t restoreProfile PW_GUARDED_BY(profilesMutex) = -1;
  std::vector<UnifiedEvent> backupEvents PW_GUARDED_BY(profilesMutex);
  std::vector<UnifiedEvent> snapshotEvents PW_GUARDED_BY(profilesMutex);
  // The recording a fresh recording replaced, with the index and name of its profile, kept
  // until the next recording starts (undoRecord). Index -1 when there is none.
  std::int32_t replacedProfile PW_GUARDED_BY(profilesMutex) = -1;
  std::string replacedProfileName PW_GUARDED_BY(profilesMutex);
  std::vector<UnifiedEvent> replacedEvents PW_GUARDED_BY(profilesMutex);
  std::set<std::string> confirmedFastStarts PW_GUARDED_BY(profilesMutex);
};

// The program's one instance.
extern EngineState engineState;

// Signals `event` if it exists.
void SignalEvent(const std::unique_ptr<platform::Event>& event);

// Stores true into `flag` and wakes the engine thread.
void RaiseRequest(EngineState& s, std::atomic<bool>& flag);
// Tells the status listener and the change listener, where set (any thread).
void TellStatusListeners(const EngineState& s);

// Creates the five events in their order (quit manual, then engine, autoClick, keySpam,
// playback auto) and then `changedEvent` / closes them in the same order, each pointer reset
// to null.
void CreateEngineEvents(EngineState& s);
void CloseEngineEvents(EngineState& s);

// Restores the auto-clicker and key-spammer defaults, the fixed point, the single Space
// target and the options a profile keeps (repeat count, jitter, scatter, hold, stop-after
// limits, click sequence, typed text). The other macro options, hotkeys and holds are left
// alone.
void ResetToolSettings(EngineState& s);

// Seconds since `recordStart` for the counter value `now`.
double EventTimeAt(const EngineState& s, std::int64_t now) PW_REQUIRES(s.profilesMutex);

}  // namespace pw
