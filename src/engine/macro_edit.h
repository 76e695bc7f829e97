// Editing a recording after the fact: the operations the macro editor offers, each applied to an
// event list as one replacement of a stretch of it, and the undo history built from those
// replacements.
//
// Every operation either changes the list and describes the change as a `MacroChange` (the
// events that stood at `at` and how many took their place), or changes nothing and returns the
// reason. Undo and redo apply the stored change backwards or forwards, so the history never keeps
// more than the stretches an edit actually touched.
//
// Times are seconds from the start of the recording. Timing edits keep the order of the events:
// whatever follows an edited event moves with it, so the gaps after it stay as they were.
//
// Threads: the pure functions touch only their arguments. EditCurrentMacro and ReadMacroPage take
// `profilesMutex` for their whole work (short: one pass over the events at most) and refuse edits
// while the recorder or the player runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/unified_event.h"

namespace pw {

enum class MacroEditOp {
  Delete,       // remove [first, last)
  Insert,       // put `event` at index `first` (0..size); its time must fit between its neighbours
  SetDelay,     // the pause before event `first` becomes `value` seconds
  SetPosition,  // event `first` (a move or a click) gets the position `x`, `y`
  Shift,        // events from `first` on move by `value` seconds
  Scale,        // the timing inside [first, last) is stretched by the factor `value`
  TrimGaps,     // every pause longer than `value` seconds is cut to `value`
};

struct MacroEdit {
  MacroEditOp op = MacroEditOp::Delete;
  std::size_t first = 0;
  std::size_t last = 0;
  double value = 0.0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  UnifiedEvent event;
};

// The events that stood at `at` before the change, and how many events replace them.
struct MacroChange {
  std::size_t at = 0;
  std::vector<UnifiedEvent> removed;
  std::size_t insertedCount = 0;
};

// Applies `edit` to `events`. Returns the change on success; on a refusal `events` is unchanged
// and `error` holds a sentence for the user.
std::optional<MacroChange> ApplyMacroEdit(std::vector<UnifiedEvent>& events, const MacroEdit& edit,
                                          std::string& error);

// Puts `change.removed` back in place of the events it describes and turns `change` into the
// change that undoes that (so applying it twice restores the list).
void RevertMacroChange(std::vector<UnifiedEvent>& events, MacroChange& change);

// Undo and redo stacks of one profile's recording. The history belongs to the events it was
// made on: it remembers the profile and a fingerprint of the list after its last step, and
// forgets itself when either no longer matches (a new recording, an import, a profile switch).
class MacroHistory {
 public:
  // Steps kept at most, and events kept across all steps at most (the oldest steps go first;
  // the newest step is always kept).
  static constexpr std::size_t kMaxSteps = 200;
  static constexpr std::size_t kMaxStoredEvents = 1'000'000;

  // Forgets everything unless the history was made on `profile` holding `events`.
  void Follow(std::int32_t profile, const std::vector<UnifiedEvent>& events);
  void Record(MacroChange change, const std::vector<UnifiedEvent>& events);
  bool Undo(std::vector<UnifiedEvent>& events);
  bool Redo(std::vector<UnifiedEvent>& events);
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

 private:
  void Trim();
  std::int32_t profile_ = -1;
  std::uint64_t fingerprint_ = 0;
  std::vector<MacroChange> undo_;
  std::vector<MacroChange> redo_;
};

// A fingerprint of every member of every event (not cryptographic; tells lists apart).
std::uint64_t FingerprintEvents(const std::vector<UnifiedEvent>& events);

// The recording's length: the latest event time, 0 for an empty list.
double MacroDuration(const std::vector<UnifiedEvent>& events);

// What the editor shows after a read or an edit.
struct MacroEditorView {
  std::size_t count = 0;
  double duration = 0.0;
  bool canUndo = false;
  bool canRedo = false;
  std::string busy;        // why editing is refused right now; empty when it is not
  std::size_t offset = 0;  // first row of `rows`
  std::vector<UnifiedEvent> rows;
};

enum class MacroHistoryStep { Edit, Undo, Redo };

// Edits the current profile's events (or undoes/redoes, `edit` then unused). Refused while
// recording or playing. Returns the empty string on success and fills `view` (without rows).
std::string EditCurrentMacro(EngineState& s, MacroHistory& history, MacroHistoryStep step,
                             const MacroEdit& edit, MacroEditorView& view);

// Reads at most `count` events from `offset` of the current profile's recording, with the totals.
MacroEditorView ReadMacroPage(EngineState& s, MacroHistory& history, std::size_t offset,
                              std::size_t count);

}  // namespace pw
