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
  std::vector<CompiledRule> rules;       // one per scenario, in catalogue order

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
  for (const Scenario& sc : Scenarios()) {
    const Rule& r = sc.rule;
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
  const std::vector<Scenario>& catalogue = Scenarios();
  for (std::size_t i = 0; i < catalogue.size() && i < 64; ++i) active_ |= std::uint64_t{1} << i;
  states_.resize(catalogue.size());
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const Rule& r = catalogue[i].rule;
    State& s = states_[i];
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
    if (s.done && i < 64) active_ &= ~(std::uint64_t{1} << i);
  }
  const Compiled& c = Catalogue();
  if (c.ok) {
    watch_.resize(states_.size());
    for (std::size_t i = 0; i < states_.size(); ++i)
      watch_[i] = states_[i].done ? 0 : Watched(c.rules[i], states_[i]);
  }
}

KeyScan::~KeyScan() = default;

void KeyScan::Key(std::uint32_t vk, bool down, double time) {
  const Compiled& c = Catalogue();
  if (!c.ok) {
    pw::UnifiedEvent e;
    e.kind = pw::EventKind::Key;
    e.vk = vk;
    e.down = down ? 1 : 0;
    e.time = time;
    kept_.push_back(e);
    return;
  }
  if (down) {
    // The modifiers held before the press, as in BuildKeySequence. Each key code and set of
    // modifiers is put to the matchers once, the first time it is pressed.
    if (table_.empty()) table_.assign(kCodeRows * kModSets, kUnknown);
    const std::size_t row = vk < kCodeRows - 1 ? vk : kCodeRows - 1;
    const std::size_t mods = ModIndex(held_);
    Bits& entry = table_[row * kModSets + mods];
    if (entry == kUnknown) entry = c.Accepting(static_cast<std::uint32_t>(row), mods);
    const Bits key = entry;
    // A scenario none of whose watched matchers accepts the key stays as it is, except a typing
    // burst waiting for its Enter, which any late key ends. Finding those that move is one pass
    // over the watched bits without a branch; most keys then move none or one.
    Bits moved = 0;
    for (std::size_t i = 0; i < watch_.size(); ++i) moved |= Bits{(key & watch_[i]) != 0} << i;
    for (Bits todo = (moved | always_) & active_; todo != 0; todo &= todo - 1) {
      const std::size_t i = static_cast<std::size_t>(std::countr_zero(todo));
      State& s = states_[i];
      const CompiledRule& r = c.rules[i];
      switch (r.kind) {
        case Rule::Kind::Sequence:
          if (SequenceStep(r.steps, key, time, s.started, s.k, s.at)) {
            s.result = {true, s.at};
            s.done = true;
          }
          break;
        case Rule::Kind::FirstOrElse:
          if (!s.otherResult.matched && !r.otherSteps.empty() &&
              SequenceStep(r.otherSteps, key, time, s.otherStarted, s.otherK, s.otherAt)) {
            s.otherResult = {true, s.otherAt};
          }
          if (!r.steps.empty() && SequenceStep(r.steps, key, time, s.started, s.k, s.at)) {
            s.result = {true, s.at};
            s.done = true;
          }
          break;
        case Rule::Kind::Inside:
          if (s.opens > 0 && (key & r.close) != 0) {
            if (--s.opens == 0) s.k = 0;
            break;
          }
          if ((key & r.open) != 0) {
            if (s.opens++ == 0) s.at = time;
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
              always_ |= Bits{1} << i;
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
        active_ &= ~(Bits{1} << i);
        watch_[i] = 0;
      } else {
        watch_[i] = Watched(r, s);
      }
    }
  }
  switch (FamilyOf(vk)) {
    case ModFamily::Ctrl: held_.ctrl = down; break;
    case ModFamily::Alt: held_.alt = down; break;
    case ModFamily::Shift: held_.shift = down; break;
    case ModFamily::Win: held_.win = down; break;
    case ModFamily::None: break;
  }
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
  std::vector<SeqResult> results;
  if (!kept_.empty()) {
    const KeySequence keys = BuildKeySequence(kept_);
    for (const Scenario& sc : Scenarios()) results.push_back(sc.match(keys));
    return results;
  }
  results.reserve(states_.size());
  for (const State& s : states_) {
    // FirstOrElse: the first form when it matched, else the second.
    results.push_back(s.result.matched ? s.result : s.otherResult);
  }
  return results;
}

}  // namespace MacroScan
