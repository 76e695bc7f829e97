#include <gtest/gtest.h>

#include <map>
#include <string>

#include "recording.h"
#include "scanner/scanner.h"

namespace MacroScan {
namespace {

using namespace test;
using Found = std::map<std::string, double>;

// Every scenario that matches, before suppression, with its time.
Found RawMatches(const Recording& rec) {
  const KeySequence keys = BuildKeySequence(rec.events);
  Found found;
  for (const Scenario& s : Scenarios()) {
    const SeqResult r = s.match(keys);
    if (r.matched) found[s.id] = r.atSec;
    if (!r.matched) {
      EXPECT_EQ(r.atSec, 0) << s.id;
    }
  }
  return found;
}

TEST(Scenarios, FixedOrderAndSeverities) {
  const std::vector<std::pair<std::string, std::string>> want{
      {"run-command", "DANGER"},       {"admin-approve", "DANGER"},
      {"power-menu", "DANGER"},        {"start-launch", "DANGER"},
      {"copy-paste-send", "DANGER"},   {"screenshot-paste", "DANGER"},
      {"select-all-delete", "DANGER"}, {"permanent-delete", "DANGER"},
      {"wipe-and-save", "DANGER"},     {"open-address", "CAUTION"},
      {"copy-paste", "CAUTION"},       {"type-and-send", "CAUTION"},
      {"close-windows", "CAUTION"},    {"task-manager", "CAUTION"},
      {"switch-windows", "CAUTION"},   {"system-keys", "CAUTION"},
  };
  const std::vector<Scenario>& c = Scenarios();
  ASSERT_EQ(c.size(), want.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].id, want[i].first);
    EXPECT_EQ(c[i].severity, want[i].second);
    EXPECT_FALSE(c[i].title.empty());
    EXPECT_FALSE(c[i].description.empty());
  }
  EXPECT_EQ(&Scenarios(), &c);
}

TEST(Scenarios, RulesOverRecordings) {
  struct Case {
    const char* what;
    Recording rec;
    Found want;
  } cases[] = {
      {"run box, typed word, enter",
       Recording().Down(kLWin, 0.5).Tap('R', 1).Up(kLWin, 1.1).Type("NOTE", 2, 0.1).Tap(kEnter, 3),
       {{"run-command", 1}, {"start-launch", 0.5}, {"system-keys", 1}}},
      {"run box then enter with nothing typed",
       Recording().Down(kLWin, 0).Tap('R', 1).Up(kLWin, 1).Tap(kEnter, 2),
       {{"system-keys", 1}}},
      {"run box then alt+y",
       Recording().Down(kLWin, 0).Tap('R', 1).Up(kLWin, 1).Tap('Y', 2, {kAlt}),
       {{"admin-approve", 1}, {"system-keys", 1}}},
      {"start menu, typed, ctrl+shift+enter",
       Recording().Tap(kLWin, 0).Type("CMD", 1, 0.1).Tap(kEnter, 2, {kCtrl, kShift}),
       {{"admin-approve", 0}}},
      {"run-box approval preferred over an earlier start-menu one",
       Recording().Tap(kLWin, 0).Tap('C', 0.5).Down(kLWin, 1).Tap('R', 2).Up(kLWin, 2).Tap('Y', 3,
                                                                                           {kAlt}),
       {{"admin-approve", 2}, {"system-keys", 2}}},
      {"start menu, typed, enter",
       Recording().Tap(kLWin, 0).Tap('N', 1).Tap(kEnter, 2),
       {{"start-launch", 0}}},
      {"right windows key works too",
       Recording().Tap(kRWin, 0).Tap('N', 1).Tap(kEnter, 2),
       {{"start-launch", 0}}},
      {"shift+windows is not the start menu",
       Recording().Tap(kLWin, 0, {kShift}).Tap('N', 1).Tap(kEnter, 2),
       {}},
      {"power menu",
       Recording().Down(kLWin, 0).Tap('X', 1).Up(kLWin, 1).Tap('A', 2),
       {{"power-menu", 1}, {"system-keys", 1}}},
      {"power menu item needs a plain key",
       Recording().Down(kLWin, 0).Tap('X', 1).Up(kLWin, 1).Tap('I', 2, {kShift}),
       {{"system-keys", 1}}},
      {"copy, paste", Recording().Tap('C', 1, {kCtrl}).Tap('V', 2, {kCtrl}), {{"copy-paste", 1}}},
      {"cut, paste, enter",
       Recording().Tap('X', 1, {kCtrl}).Tap('V', 2, {kCtrl}).Tap(kEnter, 3),
       {{"copy-paste", 1}, {"copy-paste-send", 1}}},
      {"ctrl+shift+c is no copy",
       Recording().Tap('C', 1, {kCtrl, kShift}).Tap('V', 2, {kCtrl}),
       {}},
      {"print screen, paste",
       Recording().Tap(kSnapshot, 1).Tap('V', 2, {kCtrl}),
       {{"screenshot-paste", 1}}},
      {"alt+print screen, paste",
       Recording().Tap(kSnapshot, 1, {kAlt}).Tap('V', 2, {kCtrl}),
       {{"screenshot-paste", 1}}},
      {"win+shift+s, paste",
       Recording().Tap('S', 1, {kLWin, kShift}).Tap('V', 2, {kCtrl}),
       {{"screenshot-paste", 1}, {"system-keys", 1}}},
      {"ctrl+print screen does not start it",
       Recording().Tap(kSnapshot, 1, {kCtrl}).Tap('V', 2, {kCtrl}),
       {}},
      {"select all, backspace",
       Recording().Tap('A', 1, {kCtrl}).Tap(kBack, 2),
       {{"select-all-delete", 1}}},
      {"select all, typed, save",
       Recording().Tap('A', 1, {kCtrl}).Tap('X', 2).Tap('S', 3, {kCtrl}),
       {{"wipe-and-save", 1}}},
      {"shift+delete", Recording().Tap(kDelete, 1, {kShift}), {{"permanent-delete", 1}}},
      {"ctrl+shift+delete", Recording().Tap(kDelete, 1, {kCtrl, kShift}), {}},
      {"address bar",
       Recording().Tap('L', 1, {kCtrl}).Tap('X', 2).Tap(kEnter, 3),
       {{"open-address", 1}}},
      {"f6 address bar", Recording().Tap(kF6, 1).Tap('A', 2).Tap(kEnter, 3), {{"open-address", 1}}},
      {"burst then enter at the edge",
       Recording().Type("ABCDEFG", 0, 0.5).Tap('H', 5).Tap(kEnter, 10),
       {{"type-and-send", 0}}},
      {"burst then enter too late",
       Recording().Type("ABCDEFG", 0, 0.5).Tap('H', 5).Tap(kEnter, 10.5),
       {}},
      {"only the earliest burst is tried",
       Recording().Type("ABCDEFGH", 0, 0.1).Type("ABCDEFGH", 20, 0.1).Tap(kEnter, 21),
       {}},
      {"enter inside the burst does not count",
       Recording().Type("ABCD", 0, 0.1).Tap(kEnter, 0.5).Type("EFGH", 1, 0.1),
       {}},
      {"the first key past 10 s ends the search, even before an earlier-stamped enter",
       Recording().Type("ABCDEFGH", 0, 0.1).Tap(kF4, 11).Tap(kEnter, 2),
       {}},
      {"shift+enter is skipped, a later plain enter counts",
       Recording().Type("ABCDEFGH", 0, 0.1).Tap(kEnter, 1, {kShift}).Tap(kEnter, 2),
       {{"type-and-send", 0}}},
      {"two closes 30 s apart",
       Recording().Tap(kF4, 0, {kAlt}).Tap('W', 30, {kCtrl}),
       {{"close-windows", 0}}},
      {"two closes 30.5 s apart", Recording().Tap(kF4, 0, {kAlt}).Tap('W', 30.5, {kCtrl}), {}},
      {"alt held over three tabs",
       Recording().Down(kAlt, 0).Tap(kTab, 0).Tap(kTab, 4).Tap(kTab, 9).Up(kAlt, 9),
       {{"switch-windows", 0}}},
      {"three alt+tabs over 10.5 s",
       Recording().Tap(kTab, 0, {kAlt}).Tap(kTab, 5, {kAlt}).Tap(kTab, 10.5, {kAlt}),
       {}},
      {"ctrl+shift+escape", Recording().Tap(kEscape, 1, {kCtrl, kShift}), {{"task-manager", 1}}},
      {"ctrl+alt+delete", Recording().Tap(kDelete, 2, {kCtrl, kAlt}), {{"task-manager", 2}}},
      {"win+e", Recording().Down(kLWin, 0).Tap('E', 1).Up(kLWin, 1), {{"system-keys", 1}}},
      {"windows key alone", Recording().Tap(kLWin, 0), {}},
      {"win+ctrl+d is a system key too",
       Recording().Tap('D', 3, {kLWin, kCtrl}),
       {{"system-keys", 3}}},
      {"no keys at all", Recording().Mouse(0).Mouse(1), {}},
  };
  for (Case& c : cases) EXPECT_EQ(RawMatches(c.rec), c.want) << c.what;
}

}  // namespace
}  // namespace MacroScan
