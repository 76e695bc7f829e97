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
// are one family; how a family counts as held depends on the reading (KeyReading).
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

// The physical modifier keys, one bit each (left and right Shift, Ctrl, Alt, Windows), after a
// press or release of `vk`; the generic code of a family is its left key. Other codes leave
// `down` as it is.
constexpr std::uint8_t KeysDownAfter(std::uint8_t down, std::uint32_t vk, bool press) {
  int bit = -1;
  switch (vk) {
    case 0x10:
    case 0xA0: bit = 0; break;
    case 0xA1: bit = 1; break;
    case 0x11:
    case 0xA2: bit = 2; break;
    case 0xA3: bit = 3; break;
    case 0x12:
    case 0xA4: bit = 4; break;
    case 0xA5: bit = 5; break;
    case 0x5B: bit = 6; break;
    case 0x5C: bit = 7; break;
    default: return down;
  }
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  return static_cast<std::uint8_t>(press ? (down | mask) : (down & ~mask));
}

// The families held while the keys of `down` (KeysDownAfter) are.
constexpr HeldMods ModsOfKeysDown(std::uint8_t down) {
  return HeldMods{(down & 0x0C) != 0, (down & 0x30) != 0, (down & 0x03) != 0, (down & 0xC0) != 0};
}

// How the held modifiers are read from the presses and releases.
enum class KeyReading {
  // One flag per family, following the latest press or release of any key of it: the reading
  // the catalogue's verdicts have always been made on, which stored reports rely on. Pressing
  // Left Ctrl and Right Ctrl and releasing Right Ctrl leaves Ctrl up.
  ByFamily,
  // Each physical modifier key on its own; a family is held while any of its keys is down, as
  // the desktop sees it when the macro plays. The generic code of a family is its left key:
  // that is the key the players send for it.
  PerKey,
};

// One entry per key press, in recorded order. Releases only clear flags; a modifier's own press
// does not see its family as held.
KeySequence BuildKeySequence(const std::vector<UnifiedEvent>& events,
                             KeyReading reading = KeyReading::ByFamily);

// How long after the key that opens a terminal, a launcher or a dialog a close key is taken to
// act on it (the strict reading). Before that the window may not exist yet, and the close key
// lands on whatever had the focus, while the window then opens and takes the keys that follow.
// A window slower than this is still caught by the reasoned rule, which no close key stops.
inline constexpr double kWindowAppearSec = 1.0;

// ---- Matchers --------------------------------------------------------------------------------

using Matcher = std::function<bool(const UnifiedEvent&, const HeldMods&)>;

struct SeqResult {
  bool matched = false;
  double atSec = 0.0;   // time of the key where the occurrence starts; 0 when not matched
  bool raised = false;  // a graded rule's stronger form matched: the finding is DANGER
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
// overlap, so the cost is one pass whatever the number of opens and closes. With `appearSec`
// above 0, a close key counts only when it comes at least that long after the latest open key
// (the window it would close may not exist before); an earlier one is passed over.
SeqResult MatchInside(const KeySequence& keys, const Matcher& open,
                      const std::vector<Matcher>& steps, const Matcher& close,
                      double appearSec = 0.0);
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
    Graded,       // MatchSequence(steps), raised, when it matches, else MatchSequence(otherSteps)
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
  // Reasoned scenarios: not reported where one of these findings, at least as severe, already
  // tells of the same keys.
  std::vector<std::string> coveredBy = {};
};

// `rule` over a whole key sequence, closes counting only `appearSec` after the latest open (at
// once for 0). Scenario::match is RunRule(rule, keys, 0).
SeqResult RunRule(const Rule& rule, const KeySequence& keys, double appearSec);

// The sixteen original scenarios in their fixed order, then those for Linux desktops; the same
// object on every call.
const std::vector<Scenario>& Scenarios();

// Scenarios that reason instead of matching a listed shortcut, reported under ids of their own
// after the catalogue's: a shortcut that can move the focus to something that takes a command
// or an address, typed text and a key that submits it ("shortcut-command"; CAUTION, raised to
// DANGER where the shortcut is a known terminal, run dialog or launcher).
const std::vector<Scenario>& ReasonedScenarios();

// Tool switches in a recording: playing one starts the user's own auto-clicker or key spammer
// with its current settings.
struct ToolStart {
  std::string id;
  std::string severity;
  std::string title;
  std::string description;
  std::uint32_t tool = 0;  // UnifiedEvent::vk of the switch: 1 auto-clicker, 2 key spammer
};
const std::vector<ToolStart>& ToolStarts();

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

// Every verdict of one scan. The scenarios are those of Scenarios() followed by those of
// ReasonedScenarios(), each run over both readings of the keys.
struct Verdicts {
  std::vector<SeqResult> byFamily;  // KeyReading::ByFamily, closes counting at once
  std::vector<SeqResult> perKey;    // KeyReading::PerKey, closes counting after kWindowAppearSec
  std::vector<SeqResult> tools;     // per ToolStarts(): the first switch that turns it on
};

// The report of a scan's verdicts. A scenario's finding is its by-family verdict when that
// matched (the time stored reports hold), else its per-key one, except that a graded finding
// takes the per-key verdict when only that one is raised; suppressions apply, but never
// to a catalogue finding that the by-family reading alone reports, so the strict reading only
// adds findings. DANGER first, then by time, then by id.
ScanReport ReportOf(const Verdicts& verdicts);

// The plain form of every verdict: each rule run over the whole key sequence of both readings.
Verdicts PlainVerdicts(const std::vector<UnifiedEvent>& events);

// The scan of a recording one key at a time, for a recording read from a file without keeping
// its events: feed every event (or only the key events and tool switches: nothing else counts)
// in recorded order, then take the report. Each key costs one table look-up and a few steps per
// scenario, whatever the recording's length. Not shared between threads; any number may run at
// once.
class KeyScan {
 public:
  KeyScan();
  KeyScan(const KeyScan&) = delete;
  KeyScan& operator=(const KeyScan&) = delete;
  ~KeyScan();

  void Event(const UnifiedEvent& event) {
    if (event.kind == pw::EventKind::Key) Key(event.vk, event.down != 0, event.time);
    if (event.kind == pw::EventKind::ToolToggle) ToolSwitch(event);
  }
  void Key(std::uint32_t vk, bool down, double time);
  void ToolSwitch(const UnifiedEvent& event);
  // One verdict per scenario of Scenarios(), in its order, keys read by family, before
  // suppressions.
  std::vector<SeqResult> Results() const;
  Verdicts AllVerdicts() const;
  ScanReport Report() const { return ReportOf(AllVerdicts()); }

  struct State;
  // The scenarios' progress over one reading of the keys.
  struct Lane {
    std::vector<State> states;
    std::vector<std::uint64_t> watch;  // per scenario, the matcher bits that can move it on
    std::uint64_t active = 0;          // one bit per scenario whose verdict may still change
    std::uint64_t always = 0;          // those that every key press may change
  };

 private:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  std::uint64_t KeyBits(std::uint32_t vk, const HeldMods& mods);
  bool ClosesEarly(std::uint64_t key, double time) const;

  HeldMods held_;              // by family
  std::uint8_t keysDown_ = 0;  // per physical modifier key, one bit each
  bool agree_ = true;          // held_ and keysDown_ give the same families
  Lane byFamily_;
  // The per-key reading runs only from the first key it reads differently (a modifier held by
  // one hand while the other let go, a close key too early); until then it is byFamily_.
  bool split_ = false;
  Lane perKey_;
  std::uint64_t closes_ = 0;  // the close bits of the rules that follow a window
  // Per key code (codes above 255 share one row) and set of held modifiers: the bits of the
  // matchers that accept it, filled in on first use; kUnknown before.
  std::vector<std::uint64_t> table_;
  std::vector<SeqResult> tools_;    // per ToolStarts()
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
