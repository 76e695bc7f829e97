// The scan one key at a time against each scenario's rule run over the whole key sequence: the
// same verdict and time for every scenario, on hand-made recordings and on many generated ones
// built from the keys the rules look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "recording.h"
#include "scanner/scanner.h"

namespace MacroScan {
namespace {

using namespace test;

std::vector<SeqResult> PerScenario(const std::vector<pw::UnifiedEvent>& events) {
  const KeySequence keys = BuildKeySequence(events);
  std::vector<SeqResult> out;
  for (const Scenario& s : Scenarios()) out.push_back(s.match(keys));
  return out;
}

std::vector<SeqResult> OneKeyAtATime(const std::vector<pw::UnifiedEvent>& events) {
  KeyScan scan;
  for (const pw::UnifiedEvent& e : events) scan.Event(e);
  return scan.Results();
}

// Verdicts that differ, as "id: expected / got" lines; empty when they agree.
std::string Differences(const std::vector<pw::UnifiedEvent>& events) {
  const std::vector<SeqResult> want = PerScenario(events);
  const std::vector<SeqResult> got = OneKeyAtATime(events);
  std::string out;
  if (want.size() != got.size()) return "different numbers of verdicts";
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].matched == got[i].matched && want[i].atSec == got[i].atSec) continue;
    out += Scenarios()[i].id + ": " + (want[i].matched ? std::to_string(want[i].atSec) : "-") +
           " / " + (got[i].matched ? std::to_string(got[i].atSec) : "-") + "\n";
  }
  if (out.empty() && ReportJson(ScanMacro(events)) != ReportJson(ScanMacroPerScenario(events)))
    out = "same verdicts, different reports";
  return out;
}

TEST(KeyScan, AgreesWithEachRuleOnHandMadeRecordings) {
  struct Case {
    const char* what;
    Recording rec;
  } cases[] = {
      {"nothing", Recording()},
      {"run box", Recording().Tap('R', 1, {kLWin}).Tap('N', 2).Tap(kEnter, 3)},
      {"run box approves over an earlier start menu",
       Recording().Tap(kLWin, 0).Tap('N', 1).Tap('R', 2, {kLWin}).Tap(kEnter, 3, {kCtrl, kShift})},
      {"start menu approval only", Recording().Tap(kLWin, 0).Tap('N', 1).Tap('Y', 2, {kAlt})},
      {"terminal opened, closed, opened again and sent", Recording()
                                                             .Tap('T', 1, {kCtrl, kAlt})
                                                             .Tap('L', 2)
                                                             .Tap(kF4, 3, {kAlt})
                                                             .Tap('T', 4, {kCtrl, kAlt})
                                                             .Tap(kUp, 5)
                                                             .Tap(kEnter, 6)},
      {"two terminals need two closes", Recording()
                                            .Tap('T', 1, {kCtrl, kAlt})
                                            .Tap('T', 2, {kCtrl, kAlt})
                                            .Tap(kF4, 3, {kAlt})
                                            .Tap('L', 4)
                                            .Tap(kEnter, 5)},
      {"typing burst sent in time", Recording().Type("ABCDEFGH", 1, 0.5).Tap(kEnter, 9)},
      {"typing burst sent too late", Recording().Type("ABCDEFGH", 1, 0.5).Tap(kEnter, 12)},
      {"burst too slow, then a fast one",
       Recording().Type("ABCDEFGH", 0, 1.0).Type("ABCDEFGH", 20, 0.1).Tap(kEnter, 22)},
      {"a late key ends the wait for Enter",
       Recording().Type("ABCDEFGH", 0, 0.1).Tap(kF1, 11).Tap(kEnter, 11.5)},
      {"close windows twice within the window",
       Recording().Tap(kF4, 0, {kAlt}).Tap('W', 29, {kCtrl})},
      {"close windows too far apart", Recording().Tap(kF4, 0, {kAlt}).Tap('W', 31, {kCtrl})},
      {"switching windows, times going backwards",
       Recording().Tap(kTab, 20, {kAlt}).Tap(kTab, 5, {kAlt}).Tap(kTab, 12, {kAlt})},
      {"a key code above the table with the Windows key",
       Recording().Down(kLWin, 1).Tap(0x1234, 2).Up(kLWin, 3)},
      {"the largest key code", Recording().Down(kRWin, 1).Tap(0xFFFFFFFFu, 2).Up(kRWin, 3)},
      {"right-hand modifiers count as their family",
       Recording().Tap('C', 1, {kRAlt}).Tap('C', 2, {kLCtrl}).Tap('V', 3, {kLCtrl})},
      {"a modifier released before its key", Recording().Down(kCtrl, 1).Up(kCtrl, 1).Tap('V', 2)},
      {"console switch", Recording().Tap(kF12, 4, {kCtrl, kAlt})},
      {"log out confirmed after an Escape and a reopen", Recording()
                                                             .Tap(kDelete, 1, {kCtrl, kAlt})
                                                             .Tap(kEscape, 2)
                                                             .Tap(kSpace, 3)
                                                             .Tap('E', 4, {kLWin, kShift})
                                                             .Tap(kSpace, 5)},
      {"mouse events in between change nothing",
       Recording().Tap('C', 1, {kCtrl}).Mouse(1.5).Tap('V', 2, {kCtrl}).Mouse(2.5).Tap(kEnter, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Differences(c.rec.events), "") << c.what;
}

// Recordings drawn from the keys the rules name, the modifiers of every family on both hands,
// key codes beyond the named ones, and gaps around the rules' 5, 10 and 30 second limits, some
// of them going backwards.
std::vector<pw::UnifiedEvent> Generated(std::mt19937& rng, std::size_t length) {
  static const std::uint32_t keys[] = {
      'A',  'C',    'D',    'E',   'G',     'I',     'J',       'L',        'M',  'N',
      'O',  'P',    'Q',    'R',   'S',     'T',     'V',       'W',        'X',  'Y',
      '1',  kEnter, kTab,   kBack, kDelete, kEscape, kSnapshot, kF1,        kF2,  kF4,
      kF6,  kF12,   kSpace, kUp,   kInsert, kPageUp, kPageDown, 0xBA,       0xC0, 0xDB,
      0xDF, 0x60,   0x69,   0x00,  0xFF,    0x100,   0x5B0,     0xFFFFFFFFu};
  static const std::uint32_t mods[] = {kCtrl, kAlt,    kShift,  kLCtrl, 0xA3, 0xA4,
                                       kRAlt, kLShift, kRShift, kLWin,  kRWin};
  static const double gaps[] = {0.0,  0.001, 0.3,  1.0,  2.5,  4.9,  5.0,  5.1,
                                9.99, 10.0,  10.5, 29.9, 30.0, 31.0, -0.5, -12.0};
  const auto pick = [&rng](const auto& list) {
    return list[rng() % (sizeof list / sizeof list[0])];
  };
  std::vector<pw::UnifiedEvent> events;
  double t = 0;
  auto add = [&](pw::EventKind kind, std::uint32_t vk, std::uint8_t down) {
    t += pick(gaps) * ((rng() % 4) == 0 ? 1.0 : 0.1);
    pw::UnifiedEvent e;
    e.kind = kind;
    e.time = t;
    e.vk = kind == pw::EventKind::Key ? vk : 0;
    e.down = kind == pw::EventKind::Key ? down : 0;
    e.mouseFlags = kind == pw::EventKind::MouseButton ? 2 : 0;
    events.push_back(e);
  };
  while (events.size() < length) {
    const unsigned shape = rng() % 100;
    if (shape < 5) {
      add(pw::EventKind::MouseButton, 0, 0);
    } else if (shape < 13) {
      // A lone press or release: modifiers left held, releases without a press.
      add(pw::EventKind::Key, (rng() % 2) ? pick(mods) : pick(keys), (rng() % 3) == 0 ? 1 : 0);
    } else if (shape < 20) {
      // Alt held over a few Tabs.
      add(pw::EventKind::Key, kAlt, 1);
      for (std::size_t i = 0, n = 1 + rng() % 4; i < n; ++i) {
        add(pw::EventKind::Key, kTab, 1);
        add(pw::EventKind::Key, kTab, 0);
      }
      add(pw::EventKind::Key, kAlt, 0);
    } else if (shape < 35) {
      // A run of typing, mostly quick enough for a burst.
      for (std::size_t i = 0, n = 6 + rng() % 5; i < n; ++i) {
        const std::uint32_t vk = 'A' + rng() % 26;
        add(pw::EventKind::Key, vk, 1);
        add(pw::EventKind::Key, vk, 0);
      }
    } else if (shape < 80) {
      // A shortcut one of the rules names, its modifiers pressed with codes of either hand.
      enum : std::uint8_t { C = 1, A = 2, S = 4, W = 8 };
      static const std::pair<std::uint8_t, std::uint32_t> named[] = {{W, 'R'},
                                                                     {0, kEnter},
                                                                     {C | S, kEnter},
                                                                     {A, 'Y'},
                                                                     {0, kLWin},
                                                                     {W, 'X'},
                                                                     {0, 'I'},
                                                                     {0, 'A'},
                                                                     {0, 'T'},
                                                                     {0, 'G'},
                                                                     {C, 'C'},
                                                                     {C, 'X'},
                                                                     {C, 'V'},
                                                                     {0, kSnapshot},
                                                                     {W | S, 'S'},
                                                                     {A, kSnapshot},
                                                                     {C, 'A'},
                                                                     {0, kDelete},
                                                                     {0, kBack},
                                                                     {S, kDelete},
                                                                     {C, 'S'},
                                                                     {C, 'L'},
                                                                     {0, kF6},
                                                                     {A, kF4},
                                                                     {C, 'W'},
                                                                     {C | S, kEscape},
                                                                     {C | A, kDelete},
                                                                     {A, kTab},
                                                                     {W, 'E'},
                                                                     {C | A, 'T'},
                                                                     {W, kEnter},
                                                                     {W | S, kEnter},
                                                                     {A | S, kEnter},
                                                                     {W, 'T'},
                                                                     {S, kEnter},
                                                                     {C, 'J'},
                                                                     {C, 'M'},
                                                                     {C, 'O'},
                                                                     {0, kUp},
                                                                     {C, 'P'},
                                                                     {C | S, 'W'},
                                                                     {C | S, 'Q'},
                                                                     {W | S, 'Q'},
                                                                     {A, kF2},
                                                                     {A, kSpace},
                                                                     {A, kF1},
                                                                     {W, 'D'},
                                                                     {0, kEscape},
                                                                     {C | S, 'V'},
                                                                     {S, kInsert},
                                                                     {C | A, kBack},
                                                                     {C | A | S, kDelete},
                                                                     {C | A | S, kPageDown},
                                                                     {C | A | S, kPageUp},
                                                                     {W | S, 'E'},
                                                                     {0, kSpace},
                                                                     {C | A, kF1},
                                                                     {C | A, kF12},
                                                                     {0, 'N'}};
      static const std::vector<std::uint32_t> codes[] = {
          {kCtrl, kLCtrl, 0xA3}, {kAlt, 0xA4, kRAlt}, {kShift, kLShift, kRShift}, {kLWin, kRWin}};
      const auto [set, vk] = pick(named);
      std::vector<std::uint32_t> with;
      for (int f = 0; f < 4; ++f) {
        if (set & (1 << f)) with.push_back(codes[f][rng() % codes[f].size()]);
      }
      for (std::uint32_t m : with) add(pw::EventKind::Key, m, 1);
      add(pw::EventKind::Key, vk, 1);
      add(pw::EventKind::Key, vk, 0);
      for (auto it = with.rbegin(); it != with.rend(); ++it) add(pw::EventKind::Key, *it, 0);
    } else {
      // A key tapped with up to three modifiers, mostly released again in reverse.
      std::uint32_t held[3];
      const std::size_t n = rng() % 4;
      for (std::size_t i = 0; i < n; ++i) add(pw::EventKind::Key, held[i] = pick(mods), 1);
      const std::uint32_t vk = pick(keys);
      add(pw::EventKind::Key, vk, 1);
      add(pw::EventKind::Key, vk, 0);
      if ((rng() % 16) != 0) {
        for (std::size_t i = n; i-- > 0;) add(pw::EventKind::Key, held[i], 0);
      }
    }
  }
  return events;
}

constexpr int kRounds = 10000;

TEST(KeyScan, AgreesWithEachRuleOnGeneratedRecordings) {
  std::mt19937 rng(2024);
  int failures = 0;
  for (int round = 0; round < kRounds && failures < 5; ++round) {
    const std::vector<pw::UnifiedEvent> events = Generated(rng, 1 + rng() % 120);
    const std::string diff = Differences(events);
    if (!diff.empty()) {
      ++failures;
      ADD_FAILURE() << "round " << round << ":\n" << diff;
    }
  }
}

bool Same(const std::vector<SeqResult>& a, const std::vector<SeqResult>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].matched != b[i].matched || a[i].atSec != b[i].atSec || a[i].raised != b[i].raised)
      return false;
  }
  return true;
}

TEST(KeyScan, BothReadingsAndToolSwitchesAgreeWithEachRule) {
  // Every verdict, the per-key reading's and the tools' among them, on generated recordings
  // with tool switches mixed in. Some must read the keys differently by family and per key,
  // or the per-key lane is not checked at all.
  std::mt19937 rng(2028);
  int failures = 0, differing = 0;
  for (int round = 0; round < kRounds && failures < 5; ++round) {
    std::vector<pw::UnifiedEvent> events = Generated(rng, 1 + rng() % 120);
    for (int n = rng() % 3; n > 0; --n) {
      pw::UnifiedEvent e;
      e.kind = pw::EventKind::ToolToggle;
      e.vk = 1 + rng() % 3;  // 3 is no tool
      e.down = rng() % 2;
      const std::size_t at = rng() % (events.size() + 1);
      e.time = at < events.size() ? events[at].time : 0.0;
      events.insert(events.begin() + static_cast<std::ptrdiff_t>(at), e);
    }
    KeyScan scan;
    for (const pw::UnifiedEvent& e : events) scan.Event(e);
    const Verdicts got = scan.AllVerdicts();
    const Verdicts want = PlainVerdicts(events);
    if (!Same(got.byFamily, want.byFamily) || !Same(got.perKey, want.perKey) ||
        !Same(got.tools, want.tools)) {
      ++failures;
      ADD_FAILURE() << "round " << round;
    }
    differing += Same(want.byFamily, want.perKey) ? 0 : 1;
  }
  EXPECT_GT(differing, kRounds / 50);
}

TEST(KeyScan, GeneratedRecordingsReachTheRules) {
  // The generated recordings above are only a check if they make the rules match: every
  // scenario must match in some of them and fail in others.
  std::mt19937 rng(2024);
  std::vector<int> matched(Scenarios().size(), 0);
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<SeqResult> r = PerScenario(Generated(rng, 1 + rng() % 120));
    for (std::size_t i = 0; i < r.size(); ++i) matched[i] += r[i].matched ? 1 : 0;
  }
  for (std::size_t i = 0; i < matched.size(); ++i) {
    EXPECT_GT(matched[i], 0) << Scenarios()[i].id;
    EXPECT_LT(matched[i], kRounds) << Scenarios()[i].id;
  }
}

}  // namespace
}  // namespace MacroScan
