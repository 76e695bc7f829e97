// The scan one key at a time. Every matcher of the catalogue becomes one bit, and a table gives,
// for each key code and set of held modifier families, the bits of every matcher that accepts
// that key: a key press is then one look-up, and each scenario's rule a few integer steps on
// the bits, instead of a chain of calls through the matchers for every rule.
#include <array>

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
  bool ok = false;  // false when the matchers outnumber the bits of a table entry
  std::vector<Bits> table;
  std::vector<CompiledRule> rules;  // one per scenario, in catalogue order

  Bits Look(std::uint32_t vk, const HeldMods& mods) const {
    const std::size_t row = vk < kCodeRows - 1 ? vk : kCodeRows - 1;
    return table[row * kModSets + ModIndex(mods)];
  }
};

Compiled Compile() {
  Compiled c;
  std::vector<const Matcher*> matchers;
  auto bit = [&](const Matcher& m) -> Bits {
    matchers.push_back(&m);
    return matchers.size() <= 64 ? Bits{1} << (matchers.size() - 1) : 0;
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
  if (matchers.size() > 64) return c;
  c.table.assign(kCodeRows * kModSets, 0);
  pw::UnifiedEvent e;
  e.kind = pw::EventKind::Key;
  e.down = 1;
  for (std::size_t row = 0; row < kCodeRows; ++row) {
    e.vk = static_cast<std::uint32_t>(row);
    for (std::size_t mods = 0; mods < kModSets; ++mods) {
      const HeldMods held = ModsOf(mods);
      Bits b = 0;
      for (std::size_t i = 0; i < matchers.size(); ++i) {
        if ((*matchers[i])(e, held)) b |= Bits{1} << i;
      }
      c.table[row * kModSets + mods] = b;
    }
  }
  c.ok = true;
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

KeyScan::KeyScan() {
  const std::vector<Scenario>& catalogue = Scenarios();
  states_.resize(catalogue.size());
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const Rule& r = catalogue[i].rule;
    State& s = states_[i];
    switch (r.kind) {
      case Rule::Kind::Counted:
        if (r.count < 1) s.done = true;
        else s.recent.resize(static_cast<std::size_t>(r.count));
        break;
      case Rule::Kind::TypeAndSend: s.recent.resize(kBurstKeys); break;
      case Rule::Kind::Sequence:
        if (r.steps.empty()) s.done = true;
        break;
      default: break;
    }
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
    // The modifiers held before the press, as in BuildKeySequence.
    const Bits key = c.Look(vk, held_);
    for (std::size_t i = 0; i < states_.size(); ++i) {
      State& s = states_[i];
      if (s.done) continue;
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
