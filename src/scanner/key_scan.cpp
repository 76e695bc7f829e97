// The scan one key at a time. Every matcher of the catalogue becomes one bit, and a table gives,
// for each key code and set of held modifier families, the bits of every matcher that accepts
// that key: a key press is then one look-up, and each scenario's rule a few integer steps on
// the bits, instead of a chain of calls through the matchers for every rule.
#include <bit>

#include "scanner/scanner.h"

namespace MacroScan {
namespace {

using Bits = std::uint64_t;

// Key codes from 0 to 255 have a row each; every code above shares the last row. No matcher
// tells two codes above 255 apart: the named keys and the typing ranges all lie below 256 and
// FamilyOf gives None for every code above.
constexpr std::size_t kCodeRows = 257;
constexpr std::size_t kModSets = 16;

std::size_t ModIndex(const HeldMods& m) {
  return (m.ctrl ? 1u : 0u) | (m.alt ? 2u : 0u) | (m.shift ? 4u : 0u) | (m.win ? 8u : 0u);
}

HeldMods ModsOf(std::size_t index) {
  return HeldMods{(index & 1) != 0, (index & 2) != 0, (index & 4) != 0, (index & 8) != 0};
}

struct CompiledRule {
  Rule::Kind kind = Rule::Kind::Sequence;
  std::vector<Bits> steps;
  std::vector<Bits> otherSteps;
  Bits open = 0;
  Bits close = 0;
  std::size_t count = 0;
  double window = 0.0;
};

struct Compiled {
  // false when the matchers or the scenarios outnumber the bits of a table entry
  bool ok = false;
  std::vector<const Matcher*> matchers;  // bit i is matchers[i]
  std::vector<CompiledRule> rules;       // one per scenario, the catalogue's then the reasoned
  Bits closes = 0;                       // the close keys of the rules that follow a window

  // The bits of the matchers that accept a press of `vk` with `mods` held.
  Bits Accepting(std::uint32_t vk, std::size_t mods) const {
    pw::UnifiedEvent e;
    e.kind = pw::EventKind::Key;
    e.down = 1;
    e.vk = vk;
    const HeldMods held = ModsOf(mods);
    Bits b = 0;
    for (std::size_t i = 0; i < matchers.size(); ++i) {
      if ((*matchers[i])(e, held)) b |= Bits{1} << i;
    }
    return b;
  }
};

Compiled Compile() {
  Compiled c;
  auto bit = [&](const Matcher& m) -> Bits {
    c.matchers.push_back(&m);
    return c.matchers.size() <= 64 ? Bits{1} << (c.matchers.size() - 1) : 0;
  };
  std::vector<const Scenario*> all;
  for (const Scenario& sc : Scenarios()) all.push_back(&sc);
  for (const Scenario& sc : ReasonedScenarios()) all.push_back(&sc);
  for (const Scenario* sc : all) {
    const Rule& r = sc->rule;
    CompiledRule cr;
    cr.kind = r.kind;
    for (const Matcher& m : r.steps) cr.steps.push_back(bit(m));
    for (const Matcher& m : r.otherSteps) cr.otherSteps.push_back(bit(m));
    if (r.kind == Rule::Kind::Inside) {
      cr.open = bit(r.open);
      cr.close = bit(r.close);
    }
    cr.count = r.count > 0 ? static_cast<std::size_t>(r.count) : 0;
    cr.window = r.window;
    c.rules.push_back(std::move(cr));
  }
  c.ok = c.matchers.size() <= 64 && c.rules.size() <= 64;
  for (const CompiledRule& r : c.rules) c.closes |= r.close;
  return c;
}

const Compiled& Catalogue() {
  static const Compiled compiled = Compile();
  return compiled;
}

}  // namespace

// One scenario's progress. For the sequences: `started` once the first step is met at key time
// `at`, `k` steps met so far; FirstOrElse runs its second form in the `other` fields.
struct KeyScan::State {
  bool done = false;  // nothing later can change `result`
  SeqResult result;
  bool started = false;
  std::size_t k = 0;
  double at = 0.0;
  bool otherStarted = false;
  std::size_t otherK = 0;
  double otherAt = 0.0;
  SeqResult otherResult;
  std::size_t opens = 0;       // Inside: openings not yet closed
  double openedAt = 0.0;       // Inside: time of the latest opening
  std::vector<double> recent;  // Counted and the typing burst: times of the last matching keys
  std::size_t seen = 0;        // matching keys so far
  bool burst = false;          // TypeAndSend: the earliest burst was found, starting at `at`
};

namespace {

// One step of MatchSequence; true once the last step is met.
bool SequenceStep(const std::vector<Bits>& steps, Bits key, double time, bool& started,
                  std::size_t& k, double& at) {
  if (!started) {
    if ((key & steps[0]) == 0) return false;
    started = true;
    at = time;
    k = 1;
  } else if (k < steps.size() && (key & steps[k]) != 0) {
    ++k;
  }
  return k == steps.size();
}

// Adds a matching key's time; true when it and the `count - 1` before it lie within `window`,
// with `first` the earliest of them.
bool WindowStep(std::vector<double>& recent, std::size_t& seen, std::size_t count, double window,
                double time, double& first) {
  recent[seen % count] = time;
  ++seen;
  if (seen < count) return false;
  first = recent[seen % count];  // the oldest of the last `count`
  return time - first <= window;
}

constexpr std::size_t kBurstKeys = 8;
constexpr double kBurstWindow = 5.0;
constexpr double kSendWindow = 10.0;

}  // namespace

namespace {
Bits Watched(const CompiledRule& r, const KeyScan::State& s);
}  // namespace

KeyScan::KeyScan() {
  const std::size_t catalogueSize = Scenarios().size();
  const std::size_t n = catalogueSize + ReasonedScenarios().size();
  std::vector<State>& states = byFamily_.states;
  states.resize(n);
  for (std::size_t i = 0; i < n && i < 64; ++i) byFamily_.active |= std::uint64_t{1} << i;
  for (std::size_t i = 0; i < n; ++i) {
    const Rule& r =
        i < catalogueSize ? Scenarios()[i].rule : ReasonedScenarios()[i - catalogueSize].rule;
    State& s = states[i];
    switch (r.kind) {
      case Rule::Kind::Counted:
        if (r.count < 1)
          s.done = true;
        else
          s.recent.resize(static_cast<std::size_t>(r.count));
        break;
      case Rule::Kind::TypeAndSend: s.recent.resize(kBurstKeys); break;
      case Rule::Kind::Sequence:
        if (r.steps.empty()) s.done = true;
        break;
      default: break;
    }
    if (s.done && i < 64) byFamily_.active &= ~(std::uint64_t{1} << i);
  }
  const Compiled& c = Catalogue();
  if (c.ok) {
    byFamily_.watch.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      byFamily_.watch[i] = states[i].done ? 0 : Watched(c.rules[i], states[i]);
    closes_ = c.closes;
  }
  tools_.resize(ToolStarts().size());
}

KeyScan::~KeyScan() = default;

void KeyScan::ToolSwitch(const UnifiedEvent& event) {
  if (!Catalogue().ok) {
    kept_.push_back(event);
    return;
  }
  if (event.down == 0) return;  // a switch off only stops the tool
  const std::vector<ToolStart>& tools = ToolStarts();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (tools[i].tool == event.vk && !tools_[i].matched) tools_[i] = {true, event.time};
  }
}

std::uint64_t KeyScan::KeyBits(std::uint32_t vk, const HeldMods& mods) {
  // Each key code and set of modifiers is put to the matchers once, the first time it is
  // pressed.
  if (table_.empty()) table_.assign(kCodeRows * kModSets, kUnknown);
  const std::size_t row = vk < kCodeRows - 1 ? vk : kCodeRows - 1;
  const std::size_t index = ModIndex(mods);
  std::uint64_t& entry = table_[row * kModSets + index];
  if (entry == kUnknown) entry = Catalogue().Accepting(static_cast<std::uint32_t>(row), index);
  return entry;
}

bool KeyScan::ClosesEarly(std::uint64_t key, double time) const {
  // A close key that a window rule counts at once, but the strict reading not yet.
  if ((key & closes_) == 0) return false;
  const Compiled& c = Catalogue();
  for (std::size_t i = 0; i < c.rules.size(); ++i) {
    const CompiledRule& r = c.rules[i];
    const State& s = byFamily_.states[i];
    if (r.kind == Rule::Kind::Inside && !s.done && s.opens > 0 && (key & r.close) != 0 &&
        !(time - s.openedAt >= kWindowAppearSec))
      return true;
  }
  return false;
}

namespace {

// One key press for the scenarios of one reading of the keys.
inline void Step(KeyScan::Lane& lane, Bits key, double time, double appearSec) {
  const Compiled& c = Catalogue();
  // A scenario none of whose watched matchers accepts the key stays as it is, except a typing
  // burst waiting for its Enter, which any late key ends. Finding those that move is one pass
  // over the watched bits without a branch; most keys then move none or one.
  Bits moved = 0;
  for (std::size_t i = 0; i < lane.watch.size(); ++i)
    moved |= Bits{(key & lane.watch[i]) != 0} << i;
  for (Bits todo = (moved | lane.always) & lane.active; todo != 0; todo &= todo - 1) {
    const std::size_t i = static_cast<std::size_t>(std::countr_zero(todo));
    KeyScan::State& s = lane.states[i];
    const CompiledRule& r = c.rules[i];
    switch (r.kind) {
      case Rule::Kind::Sequence:
        if (SequenceStep(r.steps, key, time, s.started, s.k, s.at)) {
          s.result = {true, s.at};
          s.done = true;
        }
        break;
      case Rule::Kind::FirstOrElse:
      case Rule::Kind::Graded:
        if (!s.otherResult.matched && !r.otherSteps.empty() &&
            SequenceStep(r.otherSteps, key, time, s.otherStarted, s.otherK, s.otherAt)) {
          s.otherResult = {true, s.otherAt};
        }
        if (!r.steps.empty() && SequenceStep(r.steps, key, time, s.started, s.k, s.at)) {
          s.result = {true, s.at, r.kind == Rule::Kind::Graded};
          s.done = true;
        }
        break;
      case Rule::Kind::Inside:
        if (s.opens > 0 && (key & r.close) != 0) {
          // A close before the window can have appeared leaves it open (and is no step either).
          if (appearSec <= 0.0 || time - s.openedAt >= appearSec) {
            if (--s.opens == 0) s.k = 0;
          }
          break;
        }
        if ((key & r.open) != 0) {
          if (s.opens++ == 0) s.at = time;
          s.openedAt = time;
        } else if (s.opens > 0 && s.k < r.steps.size() && (key & r.steps[s.k]) != 0) {
          ++s.k;
        } else {
          break;
        }
        if (s.k == r.steps.size()) {
          s.result = {true, s.at};
          s.done = true;
        }
        break;
      case Rule::Kind::Counted: {
        double first = 0.0;
        if ((key & r.steps[0]) != 0 &&
            WindowStep(s.recent, s.seen, r.count, r.window, time, first)) {
          s.result = {true, first};
          s.done = true;
        }
        break;
      }
      case Rule::Kind::TypeAndSend:
        if (!s.burst) {
          if ((key & r.steps[0]) != 0 &&
              WindowStep(s.recent, s.seen, kBurstKeys, kBurstWindow, time, s.at)) {
            s.burst = true;  // only keys after the burst's last one may send it
            lane.always |= Bits{1} << i;
          }
        } else if (time - s.at > kSendWindow) {
          s.done = true;
        } else if ((key & r.steps[1]) != 0) {
          s.result = {true, s.at};
          s.done = true;
        }
        break;
      case Rule::Kind::FirstKey:
        if ((key & r.steps[0]) != 0) {
          s.result = {true, time};
          s.done = true;
        }
        break;
    }
    if (s.done) {
      lane.active &= ~(Bits{1} << i);
      lane.watch[i] = 0;
    } else {
      lane.watch[i] = Watched(r, s);
    }
  }
}

}  // namespace

void KeyScan::Key(std::uint32_t vk, bool down, double time) {
  if (!Catalogue().ok) {
    pw::UnifiedEvent e;
    e.kind = pw::EventKind::Key;
    e.vk = vk;
    e.down = down ? 1 : 0;
    e.time = time;
    kept_.push_back(e);
    return;
  }
  if (down) {
    // The modifiers held before the press, as in BuildKeySequence.
    const std::uint64_t key = KeyBits(vk, held_);
    if (!split_ && (!agree_ || ClosesEarly(key, time))) {
      // From here on the two readings differ: the per-key one goes on from where both stand.
      perKey_ = byFamily_;
      split_ = true;
    }
    Step(byFamily_, key, time, 0.0);
    if (split_) {
      const HeldMods perKey = ModsOfKeysDown(keysDown_);
      Step(perKey_, perKey == held_ ? key : KeyBits(vk, perKey), time, kWindowAppearSec);
    }
  }
  const ModFamily family = FamilyOf(vk);
  if (family == ModFamily::None) return;
  switch (family) {
    case ModFamily::Ctrl: held_.ctrl = down; break;
    case ModFamily::Alt: held_.alt = down; break;
    case ModFamily::Shift: held_.shift = down; break;
    case ModFamily::Win: held_.win = down; break;
    case ModFamily::None: break;
  }
  keysDown_ = KeysDownAfter(keysDown_, vk, down);
  agree_ = ModsOfKeysDown(keysDown_) == held_;
}

namespace {

// The matchers whose acceptance can move a scenario on from where it stands: for a sequence
// its next step, for an opening rule the open key and, while open, the close key and the next
// step.
Bits SequenceWatch(const std::vector<Bits>& steps, bool started, std::size_t k) {
  if (steps.empty()) return 0;
  if (!started) return steps[0];
  return k < steps.size() ? steps[k] : 0;
}

Bits Watched(const CompiledRule& r, const KeyScan::State& s) {
  switch (r.kind) {
    case Rule::Kind::Sequence: return SequenceWatch(r.steps, s.started, s.k);
    case Rule::Kind::FirstOrElse:
    case Rule::Kind::Graded:
      return SequenceWatch(r.steps, s.started, s.k) |
             (s.otherResult.matched ? 0 : SequenceWatch(r.otherSteps, s.otherStarted, s.otherK));
    case Rule::Kind::Inside:
      if (s.opens == 0) return r.open;
      return r.open | r.close | (s.k < r.steps.size() ? r.steps[s.k] : 0);
    case Rule::Kind::Counted:
    case Rule::Kind::TypeAndSend:  // before its burst; after it, every key counts
    case Rule::Kind::FirstKey: return r.steps.empty() ? 0 : r.steps[0];
  }
  return ~Bits{0};
}

}  // namespace

std::vector<SeqResult> KeyScan::Results() const {
  if (!kept_.empty()) {
    Verdicts v = PlainVerdicts(kept_);
    v.byFamily.resize(Scenarios().size());
    return v.byFamily;
  }
  std::vector<SeqResult> results = AllVerdicts().byFamily;
  results.resize(Scenarios().size());
  return results;
}

Verdicts KeyScan::AllVerdicts() const {
  if (!kept_.empty()) return PlainVerdicts(kept_);
  Verdicts v;
  // FirstOrElse and Graded: the first form when it matched, else the second.
  for (const State& s : byFamily_.states)
    v.byFamily.push_back(s.result.matched ? s.result : s.otherResult);
  for (const State& s : (split_ ? perKey_ : byFamily_).states)
    v.perKey.push_back(s.result.matched ? s.result : s.otherResult);
  v.tools = tools_;
  return v;
}

}  // namespace MacroScan
