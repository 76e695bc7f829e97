#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "recording.h"
#include "scanner/scanner.h"

namespace MacroScan {
namespace {

using namespace test;

pw::UnifiedEvent Key(std::uint32_t vk, double t = 0) {
  pw::UnifiedEvent e;
  e.kind = pw::EventKind::Key;
  e.vk = vk;
  e.down = 1;
  e.time = t;
  return e;
}

HeldMods Mods(const char* letters) {
  HeldMods m;
  for (const char* p = letters; *p; ++p) {
    if (*p == 'C') m.ctrl = true;
    if (*p == 'A') m.alt = true;
    if (*p == 'S') m.shift = true;
    if (*p == 'W') m.win = true;
  }
  return m;
}

// A key sequence made directly of entries: (vk, held flags, time).
struct Entries {
  struct E {
    std::uint32_t vk;
    const char* mods;
    double t;
  };
  explicit Entries(std::initializer_list<E> list) {
    for (const E& e : list) events.push_back(Key(e.vk, e.t));
    std::size_t i = 0;
    for (const E& e : list) keys.push_back(KeyEv{&events[i++], Mods(e.mods)});
  }
  Entries(const Entries&) = delete;
  std::vector<pw::UnifiedEvent> events;
  KeySequence keys;
};

const ModFamily Ctrl = ModFamily::Ctrl, Alt = ModFamily::Alt, Shift = ModFamily::Shift,
                Win = ModFamily::Win;

TEST(Combo, ModifierSetIsExact) {
  struct Case {
    Matcher m;
    std::uint32_t vk;
    const char* held;
    bool want;
  } cases[] = {
      {Combo({Ctrl}, 'V'), 'V', "C", true},
      {Combo({Ctrl}, 'V'), 'V', "CA", false},
      {Combo({Ctrl}, 'V'), 'V', "", false},
      {Combo({Ctrl}, 'V'), 'C', "C", false},
      {Combo({Ctrl, Shift}, kEnter), kEnter, "CS", true},
      {Combo({Ctrl, Shift}, kEnter), kEnter, "C", false},
      {Combo({Ctrl, Shift}, kEnter), kEnter, "CSW", false},
      {Combo({}, kSnapshot), kSnapshot, "", true},
      {Combo({}, kSnapshot), kSnapshot, "A", false},
      {Combo({Alt}, kSnapshot), kSnapshot, "A", true},
      {Combo({}, kEnter), kEnter, "S", false},
      // A repeated family or None adds nothing.
      {Combo({Ctrl, Ctrl, ModFamily::None}, 'C'), 'C', "C", true},
      {Combo({static_cast<ModFamily>(9)}, 'C'), 'C', "", true},
      // The key code is compared as recorded: the generic Shift code is not Left Shift.
      {Combo({}, kShift), kLShift, "", false},
      {Combo({Win, Shift}, 'S'), 'S', "SW", true},
  };
  int i = 0;
  for (Case& c : cases) EXPECT_EQ(c.m(Key(c.vk), Mods(c.held)), c.want) << "case " << i++;
}

TEST(AnyOf, FirstTrueAlternativeWinsAndEmptyIsFalse) {
  auto calls = std::make_shared<std::vector<int>>();
  auto probe = [calls](int id, bool result) -> Matcher {
    return [calls, id, result](const pw::UnifiedEvent&, const HeldMods&) {
      calls->push_back(id);
      return result;
    };
  };
  const Matcher m = AnyOf({probe(1, false), probe(2, true), probe(3, true)});
  EXPECT_TRUE(m(Key('A'), {}));
  EXPECT_EQ(*calls, (std::vector<int>{1, 2}));

  EXPECT_FALSE(AnyOf({})(Key('A'), {}));
  EXPECT_FALSE(AnyOf({Combo({}, 'B'), Combo({Ctrl}, 'A')})(Key('A'), {}));
}

TEST(IsTypingKey, TextKeysWithoutCtrlAltWin) {
  struct Case {
    std::uint32_t vk;
    const char* held;
    bool want;
  } cases[] = {
      {'A', "S", true},    {'A', "", true},   {'Z', "", true},    {'0', "", true},
      {'9', "", true},     {0x20, "", true},  {0x60, "", true},   {0x69, "", true},
      {0xBA, "", true},    {0xBE, "", true},  {0xC0, "", true},   {0xDB, "", true},
      {0xDF, "", true},    {'A', "C", false}, {'A', "A", false},  {'A', "W", false},
      {kEnter, "", false}, {kTab, "", false}, {kBack, "", false}, {kDelete, "", false},
      {0x6A, "", false},   {0x6F, "", false}, {0x40, "", false},  {0x5B, "", false},
      {0xC1, "", false},   {0xDA, "", false}, {0xE0, "", false},  {0x141, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTypingKey(Key(c.vk), Mods(c.held)), c.want) << std::hex << c.vk << " " << c.held;
  }
}

TEST(IsWinAlone, WindowsKeyWithoutCtrlAltShift) {
  struct Case {
    std::uint32_t vk;
    const char* held;
    bool want;
  } cases[] = {
      {kLWin, "", true},   {kRWin, "", true},   {kLWin, "W", true},  // other Win key held
      {kLWin, "S", false}, {kRWin, "C", false}, {kLWin, "A", false}, {'R', "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWinAlone(Key(c.vk), Mods(c.held)), c.want) << std::hex << c.vk << " " << c.held;
  }
}

TEST(MatchSequence, StepsInOrderAtLaterKeys) {
  const std::vector<Matcher> runBox{Combo({Win}, 'R'), IsTypingKey, Combo({}, kEnter)};
  {
    // The first step is satisfied by the 'R' entry, not by the Windows key entry.
    Entries e{{kLWin, "", 1.0}, {'R', "W", 1.25}, {'N', "", 2},   {'O', "", 2.1},
              {'T', "", 2.2},   {'E', "", 2.3},   {kEnter, "", 3}};
    const SeqResult r = MatchSequence(e.keys, runBox);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.atSec, 1.25);
  }
  const std::vector<Matcher> ab{Combo({}, 'A'), Combo({}, 'B')};
  {
    Entries e{{'B', "", 0}, {'A', "", 1}};
    const SeqResult r = MatchSequence(e.keys, ab);
    EXPECT_FALSE(r.matched);
    EXPECT_EQ(r.atSec, 0);
  }
  {
    Entries e{{'A', "", 0.5}, {'X', "", 1}, {'Y', "", 2}, {'B', "", 99}};
    const SeqResult r = MatchSequence(e.keys, ab);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(r.atSec, 0.5);  // no time limit between steps
  }
  {
    // One key advances at most one step.
    const std::vector<Matcher> aa{Combo({}, 'A'), Combo({}, 'A')};
    Entries once{{'A', "", 0}};
    EXPECT_FALSE(MatchSequence(once.keys, aa).matched);
    Entries twice{{'A', "", 0}, {'A', "", 1}};
    EXPECT_EQ(MatchSequence(twice.keys, aa).atSec, 0);
  }
  {
    // A one-step sequence matches at its first matching key; later starts are not preferred.
    Entries e{{'Q', "", 0}, {'A', "", 3}, {'A', "", 4}};
    const SeqResult r = MatchSequence(e.keys, {Combo({}, 'A')});
    EXPECT_EQ(r.atSec, 3);
    Entries none{};
    EXPECT_FALSE(MatchSequence(none.keys, {Combo({}, 'A')}).matched);
  }
}

TEST(MatchSequence, ManyFailingStartsStayBoundedAndUnmatched) {
  // More than MaxSequenceStarts keys satisfy the first step and the second never comes: no match,
  // and the steps are asked only a bounded number of times per key.
  constexpr int kKeys = 20000;
  std::vector<pw::UnifiedEvent> events(kKeys, Key('A'));
  KeySequence keys;
  for (const pw::UnifiedEvent& e : events) keys.push_back(KeyEv{&e, {}});
  auto calls = std::make_shared<long>(0);
  auto counted = [calls](Matcher m) -> Matcher {
    return [calls, m](const pw::UnifiedEvent& e, const HeldMods& h) {
      ++*calls;
      return m(e, h);
    };
  };
  const SeqResult r = MatchSequence(keys, {counted(Combo({}, 'A')), counted(Combo({}, 'B'))});
  EXPECT_FALSE(r.matched);
  EXPECT_EQ(r.atSec, 0);
  EXPECT_LE(*calls, static_cast<long>(MaxSequenceStarts) * kKeys);

  // Completion found after many first-step keys still starts at the first of them.
  events.push_back(Key('B', 7));
  for (std::size_t i = 0; i < events.size(); ++i) events[i].time = static_cast<double>(i) + 1;
  keys.clear();
  for (const pw::UnifiedEvent& e : events) keys.push_back(KeyEv{&e, {}});
  const SeqResult late = MatchSequence(keys, {Combo({}, 'A'), Combo({}, 'B')});
  EXPECT_TRUE(late.matched);
  EXPECT_EQ(late.atSec, 1);
}

// Plain keys, one per character, the n-th pressed at n seconds.
std::vector<pw::UnifiedEvent> PlainKeys(const char* text) {
  std::vector<pw::UnifiedEvent> events;
  for (const char* p = text; *p; ++p) {
    events.push_back(Key(static_cast<unsigned char>(*p), static_cast<double>(p - text)));
  }
  return events;
}

KeySequence SequenceOf(const std::vector<pw::UnifiedEvent>& events) {
  KeySequence keys;
  for (const pw::UnifiedEvent& e : events) keys.push_back(KeyEv{&e, {}});
  return keys;
}

TEST(MatchInside, StepsCountOnlyWhileSomethingIsOpen) {
  // O opens, X closes, the steps are A then B; the n-th key is pressed at n seconds.
  struct Case {
    const char* keys;
    bool matched;
    double at;
  } cases[] = {
      {"OAB", true, 0},     {"QOQAQQB", true, 1},  // anything in between, no time limit
      {"AB", false, 0},                            // nothing opened
      {"OBA", false, 0},                           // steps out of order
      {"OAXB", false, 0},                          // closed before the last step
      {"OAXAB", false, 0},                         // closed, and the rest is outside
      {"OAXOAB", true, 3},                         // a new opening starts afresh at its own time
      {"OAXOB", false, 0},                      // ...and the steps before the close no longer count
      {"OOXAB", true, 0},                       // two opened, one closed: still inside
      {"OOXXAB", false, 0},                     // both closed
      {"XOXAB", false, 0},                      // a close with nothing open changes nothing
      {"XXOAB", true, 2},   {"OAOB", true, 0},  // a second opening keeps the progress of the first
  };
  const std::vector<Matcher> steps{Combo({}, 'A'), Combo({}, 'B')};
  for (const Case& c : cases) {
    const std::vector<pw::UnifiedEvent> events = PlainKeys(c.keys);
    const SeqResult r = MatchInside(SequenceOf(events), Combo({}, 'O'), steps, Combo({}, 'X'));
    EXPECT_EQ(r.matched, c.matched) << c.keys;
    EXPECT_EQ(r.atSec, c.at) << c.keys;
  }
  {
    // With no steps the opening key itself is the occurrence.
    const std::vector<pw::UnifiedEvent> events = PlainKeys("QQO");
    EXPECT_EQ(MatchInside(SequenceOf(events), Combo({}, 'O'), {}, Combo({}, 'X')).atSec, 2);
  }
  {
    // A key that opens or closes is never taken as a step.
    const std::vector<pw::UnifiedEvent> opens = PlainKeys("OO");
    EXPECT_FALSE(
        MatchInside(SequenceOf(opens), Combo({}, 'O'), {Combo({}, 'O')}, Combo({}, 'X')).matched);
    const std::vector<pw::UnifiedEvent> closes = PlainKeys("OXX");
    EXPECT_FALSE(
        MatchInside(SequenceOf(closes), Combo({}, 'O'), {Combo({}, 'X')}, Combo({}, 'X')).matched);
  }
  {
    // The modifier sets stay exact: Shift+O opens nothing.
    Entries e{{'O', "S", 0}, {'A', "", 1}, {'B', "", 2}};
    EXPECT_FALSE(MatchInside(e.keys, Combo({}, 'O'), steps, Combo({}, 'X')).matched);
  }
}

TEST(MatchInside, ACloseCountsOnlyOnceTheWindowCanBeThere) {
  // O opens at 0 s, X closes at `closeAt`, then A and B at 5 and 6 s; closes count 1 s on.
  struct Case {
    double closeAt;
    double appearSec;
    bool matched;
  } cases[] = {
      {0.01, 1.0, true},                      // before the window can be there: still open
      {0.99, 1.0, true},  {1.0, 1.0, false},  // the bound counts as there
      {3.0, 1.0, false},  {-2.0, 1.0, true},  // a time going backwards is never late enough
      {0.01, 0.0, false},                     // 0: every close counts at once
  };
  for (const Case& c : cases) {
    std::vector<pw::UnifiedEvent> events(4);
    const std::pair<std::uint32_t, double> keys[] = {
        {'O', 0}, {'X', c.closeAt}, {'A', 5}, {'B', 6}};
    for (std::size_t i = 0; i < 4; ++i) {
      events[i].kind = pw::EventKind::Key;
      events[i].vk = keys[i].first;
      events[i].time = keys[i].second;
      events[i].down = 1;
    }
    const SeqResult r = MatchInside(SequenceOf(events), Combo({}, 'O'),
                                    {Combo({}, 'A'), Combo({}, 'B')}, Combo({}, 'X'), c.appearSec);
    EXPECT_EQ(r.matched, c.matched) << c.closeAt << " " << c.appearSec;
  }
  {
    // The time runs from the latest opening: two windows, keys at n seconds, closed in time;
    // then the second opened at 1.8 s and both closes within a second of it.
    const std::vector<pw::UnifiedEvent> more = PlainKeys("OOXXAB");
    EXPECT_FALSE(MatchInside(SequenceOf(more), Combo({}, 'O'), {Combo({}, 'A'), Combo({}, 'B')},
                             Combo({}, 'X'), 1.0)
                     .matched);
    std::vector<pw::UnifiedEvent> early = more;
    early[1].time = 1.8;
    early[3].time = 2.5;
    EXPECT_TRUE(MatchInside(SequenceOf(early), Combo({}, 'O'), {Combo({}, 'A'), Combo({}, 'B')},
                            Combo({}, 'X'), 1.0)
                    .matched);
  }
}

TEST(MatchInside, OnePassWhateverTheOpensAndCloses) {
  // Opened, a first step, closed, over and over, and the last step never comes: every key is
  // asked at most once by each matcher.
  constexpr int kRounds = 50000;
  std::string text;
  for (int i = 0; i < kRounds; ++i) text += "OAX";
  const std::vector<pw::UnifiedEvent> events = PlainKeys(text.c_str());
  auto calls = std::make_shared<long>(0);
  auto counted = [calls](Matcher m) -> Matcher {
    return [calls, m](const pw::UnifiedEvent& e, const HeldMods& h) {
      ++*calls;
      return m(e, h);
    };
  };
  const KeySequence keys = SequenceOf(events);
  const SeqResult r =
      MatchInside(keys, counted(Combo({}, 'O')), {counted(Combo({}, 'A')), counted(Combo({}, 'B'))},
                  counted(Combo({}, 'X')));
  EXPECT_FALSE(r.matched);
  EXPECT_LE(*calls, 3L * static_cast<long>(keys.size()));

  // More than MaxSequenceStarts opened-and-closed attempts do not hide a later occurrence.
  text += "OAB";
  const std::vector<pw::UnifiedEvent> more = PlainKeys(text.c_str());
  const SeqResult late = MatchInside(SequenceOf(more), Combo({}, 'O'),
                                     {Combo({}, 'A'), Combo({}, 'B')}, Combo({}, 'X'));
  EXPECT_TRUE(late.matched);
  EXPECT_EQ(late.atSec, 3.0 * kRounds);
}

TEST(CountWithin, WindowIsInclusiveAndEarliestWins) {
  struct Case {
    std::vector<double> times;
    bool matched;
    double at;
  } cases[] = {
      {{0, 4, 10}, true, 0},
      {{0, 4, 10.5}, false, 0},
      {{0, 4, 10.5, 12}, true, 4},
      {{0, 4}, false, 0},
      {{}, false, 0},
      // Times need not increase; a negative difference is within any window.
      {{20, 5, 1}, true, 20},
  };
  for (const Case& c : cases) {
    std::vector<pw::UnifiedEvent> events;
    for (double t : c.times) {
      events.push_back(Key('Z', t));
      events.push_back(Key('Q', t));  // keys in between are ignored
    }
    KeySequence keys;
    for (const pw::UnifiedEvent& e : events) keys.push_back(KeyEv{&e, {}});
    const SeqResult r = CountWithin(keys, Combo({}, 'Z'), 3, 10.0);
    EXPECT_EQ(r.matched, c.matched) << c.times.size();
    EXPECT_EQ(r.atSec, c.at) << c.times.size();
  }
  Entries one{{'Z', "", 2.5}};
  EXPECT_EQ(CountWithin(one.keys, Combo({}, 'Z'), 1, 0.0).atSec, 2.5);
}

TEST(FindTypingBurst, EightTypingKeysWithinFiveSeconds) {
  {
    Recording rec;
    const double times[] = {0.0, 1.0, 2.0, 3.0, 4.0, 4.5, 4.75, 5.0};
    for (int i = 0; i < 8; ++i) rec.Tap('A' + i, times[i]);
    const KeySequence keys = BuildKeySequence(rec.events);
    const TypingBurst b = FindTypingBurst(keys);
    EXPECT_TRUE(b.matched);
    EXPECT_EQ(b.atSec, 0.0);
    EXPECT_EQ(b.endIndex, 7u);
  }
  {
    Recording rec;
    rec.Type("ABCDEFG", 0.0, 0.1);
    const TypingBurst b = FindTypingBurst(BuildKeySequence(rec.events));
    EXPECT_FALSE(b.matched);
    EXPECT_EQ(b.endIndex, 0u);
  }
  {
    // Ctrl-held keys do not count, and endIndex is the eighth typing key's position.
    Recording rec;
    rec.Type("ABC", 0.0, 0.1).Tap('D', 0.35, {kCtrl}).Type("EFGHI", 0.4, 0.1);
    const KeySequence keys = BuildKeySequence(rec.events);
    const TypingBurst b = FindTypingBurst(keys);
    EXPECT_TRUE(b.matched);
    EXPECT_EQ(b.atSec, 0.0);
    EXPECT_EQ(keys[b.endIndex].ev->vk, static_cast<std::uint32_t>('I'));  // D is not counted
  }
  {
    // The first eight are spread over 5.1 s; the window slides to the next start.
    Recording rec;
    rec.Type("A", 0.0).Type("BCDEFGH", 5.1, 0.0).Type("I", 5.1);
    const TypingBurst b = FindTypingBurst(BuildKeySequence(rec.events));
    EXPECT_TRUE(b.matched);
    EXPECT_EQ(b.atSec, 5.1);
  }
}

}  // namespace
}  // namespace MacroScan
