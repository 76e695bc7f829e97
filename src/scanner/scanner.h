// MacroScan: the macro safety scanner. Judges a recording by its key presses only and reports
// the dangerous key patterns it contains.
//
// Contract:
// - Everything here is a pure function of its arguments; nothing keeps state between calls, so
//   any number of scans may run on any threads at once.
// - The two fixed tables (the scenario catalogue and the suppression table) are built once on
//   first use (function-local statics) and are read only afterwards.
// - A key sequence points into the event list it was built from and must not outlive it.
// - There are no failure paths: empty or odd input simply matches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/unified_event.h"

namespace MacroScan {

using pw::UnifiedEvent;

// ---- Scan input model ------------------------------------------------------------------------

enum class ModFamily : std::uint32_t { None = 0, Ctrl = 1, Alt = 2, Shift = 3, Win = 4 };

// The modifier families held just before a key press. Left, right and generic codes of a family
// are one family.
struct HeldMods {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;

  bool operator==(const HeldMods&) const = default;
};

// One key press of the recording with the modifiers held before it.
struct KeyEv {
  const UnifiedEvent* ev = nullptr;  // not owned
  HeldMods mods;
};

using KeySequence = std::vector<KeyEv>;

ModFamily FamilyOf(std::uint32_t vk);

// One entry per key press, in recorded order. Releases only clear flags; a modifier's own press
// does not see its family as held.
KeySequence BuildKeySequence(const std::vector<UnifiedEvent>& events);

// ---- Matchers --------------------------------------------------------------------------------

using Matcher = std::function<bool(const UnifiedEvent&, const HeldMods&)>;

struct SeqResult {
  bool matched = false;
  double atSec = 0.0;  // time of the key where the occurrence starts; 0 when not matched
};

struct TypingBurst {
  bool matched = false;
  double atSec = 0.0;        // time of the burst's first key
  std::size_t endIndex = 0;  // position in the key sequence of the burst's eighth key
};

// Bound on the starts MatchSequence tries on one key sequence. The verdict is that of trying up
// to this many starts; only the first can ever complete, so the search is one pass.
inline constexpr int MaxSequenceStarts = 500;

// True for `vk` pressed with exactly the given modifier families held (no more, no fewer).
Matcher Combo(std::initializer_list<ModFamily> mods, std::int32_t vk);
// True at the first alternative that is true, in list order; false for an empty list.
Matcher AnyOf(std::vector<Matcher> alternatives);

// A text-typing key with none of Ctrl, Alt and Win held (Shift may be).
bool IsTypingKey(const UnifiedEvent& event, const HeldMods& mods);
// A Windows key with none of Ctrl, Alt and Shift held.
bool IsWinAlone(const UnifiedEvent& event, const HeldMods& mods);

// The steps in order, each at a later key, anything in between, no time limit. `atSec` is the
// time of the key that satisfied the first step. `steps` is not empty.
SeqResult MatchSequence(const KeySequence& keys, const std::vector<Matcher>& steps);
// A sequence inside something that a key opens and another key ends: a terminal, a run dialog,
// a paste still waiting to be sent. Finds an `open` key followed by the `steps` in order, each at
// a later key, with anything in between and no time limit, while at least one of the things
// opened is still open. Openings nest (two opens need two closes); when the last one is closed,
// the steps found so far no longer count and the search goes on with the next `open` key. A key
// that opens or closes is not taken as a step. `atSec` is the time of the `open` key that began
// the occurrence; `steps` may be empty. Each key is looked at once and the attempts never
// overlap, so the cost is one pass whatever the number of opens and closes.
SeqResult MatchInside(const KeySequence& keys, const Matcher& open,
                      const std::vector<Matcher>& steps, const Matcher& close);
// `count` (>= 1) matching keys whose first and last lie at most `window` seconds apart.
SeqResult CountWithin(const KeySequence& keys, const Matcher& matcher, std::int32_t count,
                      double window);
// The earliest run of eight typing keys within five seconds.
TypingBurst FindTypingBurst(const KeySequence& keys);

// ---- Scenario catalogue ----------------------------------------------------------------------

// A scenario's rule as data, so that it can be run over a whole key sequence (Scenario::match)
// or one key at a time while a file is read (KeyScan); both give the same verdict.
struct Rule {
  enum class Kind {
    Sequence,     // MatchSequence(steps)
    Inside,       // MatchInside(open, steps, close)
    Counted,      // CountWithin(steps[0], count, window)
    FirstOrElse,  // MatchSequence(steps) when it matches, else MatchSequence(otherSteps)
    TypeAndSend,  // the earliest typing burst, then steps[1] within ten seconds of its start;
                  // steps[0] is IsTypingKey
    FirstKey,     // the first key steps[0] accepts
  };
  Kind kind = Kind::Sequence;
  std::vector<Matcher> steps;
  std::vector<Matcher> otherSteps;
  Matcher open;
  Matcher close;
  std::int32_t count = 0;
  double window = 0.0;
};

struct Scenario {
  std::string id;
  std::string severity;  // "DANGER" or "CAUTION"
  std::string title;
  std::string description;
  Rule rule;
  std::function<SeqResult(const KeySequence&)> match = nullptr;  // `rule` over a whole key sequence
};

// The sixteen original scenarios in their fixed order, then those for Linux desktops; the same
// object on every call.
const std::vector<Scenario>& Scenarios();

// ---- Scan driver and report ------------------------------------------------------------------

struct ScanMatch {
  std::string id;
  std::string severity;
  std::string description;
  std::string title;
  double atSec = 0.0;
};

struct ScanReport {
  std::string level = "none";      // "none", "caution" or "danger"
  std::vector<ScanMatch> matches;  // DANGER first, then by time, then by id
};

// Scenario id -> ids it hides when it has matched.
const std::map<std::string, std::vector<std::string>>& Suppressions();

// The report for one verdict per scenario, `results[i]` being that of Scenarios()[i]:
// suppressions applied, DANGER first, then by time, then by id.
ScanReport ReportOf(const std::vector<SeqResult>& results);

// The scan of a recording one key at a time, for a recording read from a file without keeping
// its events: feed every event (or only the key events: nothing else counts) in recorded order,
// then take the report. Each key costs one table look-up and a few steps per scenario, whatever
// the recording's length. Not shared between threads; any number may run at once.
class KeyScan {
 public:
  KeyScan();
  KeyScan(const KeyScan&) = delete;
  KeyScan& operator=(const KeyScan&) = delete;
  ~KeyScan();

  void Event(const UnifiedEvent& event) {
    if (event.kind == pw::EventKind::Key) Key(event.vk, event.down != 0, event.time);
  }
  void Key(std::uint32_t vk, bool down, double time);
  // One verdict per scenario of Scenarios(), in its order, before suppressions.
  std::vector<SeqResult> Results() const;
  ScanReport Report() const { return ReportOf(Results()); }

  struct State;

 private:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  HeldMods held_;
  std::vector<State> states_;
  std::vector<std::uint64_t> watch_;  // per scenario, the matcher bits that can move it on
  // Per key code (codes above 255 share one row) and set of held modifiers: the bits of the
  // matchers that accept it, filled in on first use; kUnknown before.
  std::vector<std::uint64_t> table_;
  std::uint64_t active_ = 0;        // one bit per scenario whose verdict may still change
  std::uint64_t always_ = 0;        // those that every key press may change
  std::vector<UnifiedEvent> kept_;  // only when the catalogue could not be put in a table
};

// Runs the whole catalogue over the recording. `events` must stay alive during the call.
ScanReport ScanMacro(const std::vector<UnifiedEvent>& events);
// The same report from each scenario's `match` run over the whole key sequence in turn: the
// plain form of the rules, which KeyScan must agree with.
ScanReport ScanMacroPerScenario(const std::vector<UnifiedEvent>& events);
// The report as one line of JSON, no trailing newline.
std::string ReportJson(const ScanReport& report);

}  // namespace MacroScan
