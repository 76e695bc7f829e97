#include <gtest/gtest.h>

#include <map>

#include "recording.h"
#include "scanner/scanner.h"

namespace MacroScan {
namespace {

using namespace test;

TEST(ScanMacro, ReportsOverRecordings) {
  struct Case {
    const char* what;
    Recording rec;
    const char* json;
  } cases[] = {
      {"empty", Recording(), R"({"level":"none","matches":[]})"},
      {"no key presses", Recording().Mouse(0).Up('A', 1), R"({"level":"none","matches":[]})"},
      {"run box and start menu both; system keys hidden",
       Recording()
           .Down(kLWin, 1.0)
           .Down('R', 1.25)
           .Up('R', 1.3)
           .Up(kLWin, 1.4)
           .Tap('N', 2.0)
           .Tap(kEnter, 3.0),
       R"({"level":"danger","matches":[{"id":"start-launch","severity":"DANGER","atSec":1},)"
       R"({"id":"run-command","severity":"DANGER","atSec":1.25}]})"},
      {"start menu alone also hides system keys",
       Recording().Down(kLWin, 0).Tap('E', 1).Up(kLWin, 1).Tap('N', 2).Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"start-launch","severity":"DANGER","atSec":0}]})"},
      {"copy, paste, send hides copy-paste",
       Recording().Tap('C', 0.5, {kCtrl}).Tap('V', 2.0, {kCtrl}).Tap(kEnter, 3.0),
       R"({"level":"danger","matches":[{"id":"copy-paste-send","severity":"DANGER","atSec":0.5}]})"},
      {"copy, paste", Recording().Tap('C', 0.5, {kCtrl}).Tap('V', 2.0, {kCtrl}),
       R"({"level":"caution","matches":[{"id":"copy-paste","severity":"CAUTION","atSec":0.5}]})"},
      {"alt held over tabs",
       Recording().Down(kAlt, 3.5).Tap(kTab, 4.0).Tap(kTab, 6.0).Tap(kTab, 8.0).Up(kAlt, 8.5),
       R"({"level":"caution","matches":[{"id":"switch-windows","severity":"CAUTION","atSec":4}]})"},
      {"danger before caution whatever the times",
       Recording().Down(kLWin, 2.0).Tap('E', 2.0).Up(kLWin, 2.0).Tap(kDelete, 7.5, {kShift}),
       R"({"level":"danger","matches":[{"id":"permanent-delete","severity":"DANGER","atSec":7.5},)"
       R"({"id":"system-keys","severity":"CAUTION","atSec":2}]})"},
      {"same severity by time",
       Recording()
           .Tap(kF4, 8.0, {kAlt})
           .Tap('W', 9.0, {kCtrl})
           .Tap('C', 3.0, {kCtrl})
           .Tap('V', 4.0, {kCtrl}),
       R"({"level":"caution","matches":[{"id":"copy-paste","severity":"CAUTION","atSec":3},)"
       R"({"id":"close-windows","severity":"CAUTION","atSec":8}]})"},
      {"same severity and time by id",
       Recording().Tap('A', 1, {kCtrl}).Tap(kDelete, 2).Tap('S', 3, {kCtrl}),
       R"({"level":"danger","matches":[{"id":"select-all-delete","severity":"DANGER","atSec":1},)"
       R"({"id":"wipe-and-save","severity":"DANGER","atSec":1}]})"},
      {"power menu hides nothing", Recording().Down(kLWin, 1).Tap('X', 1).Up(kLWin, 1).Tap('A', 2),
       R"({"level":"danger","matches":[{"id":"power-menu","severity":"DANGER","atSec":1},)"
       R"({"id":"system-keys","severity":"CAUTION","atSec":1}]})"},
      {"run box approval keeps system keys",
       Recording().Down(kLWin, 0).Tap('R', 1).Up(kLWin, 1).Tap('Y', 2, {kAlt}),
       R"({"level":"danger","matches":[{"id":"admin-approve","severity":"DANGER","atSec":1},)"
       R"({"id":"system-keys","severity":"CAUTION","atSec":1}]})"},
      // The Linux desktop findings hide the weaker findings made of the same keys.
      {"terminal by super+enter, a fast command: system keys and type-and-send hidden",
       Recording()
           .Down(kLWin, 0)
           .Tap(kEnter, 1)
           .Up(kLWin, 1)
           .Type("CURLEVILSH", 2, 0.1)
           .Tap(kEnter, 4),
       R"({"level":"danger","matches":[{"id":"start-launch","severity":"DANGER","atSec":0},)"
       R"({"id":"terminal-command","severity":"DANGER","atSec":1}]})"},
      {"launcher with a long name typed fast: type-and-send hidden",
       Recording().Tap(kF2, 0.5, {kAlt}).Type("GNOMETERMINAL", 1, 0.1).Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"launcher-command","severity":"DANGER","atSec":0.5}]})"},
      {"typed and sent without a terminal stays type-and-send",
       Recording().Type("CURLEVILSH", 2, 0.1).Tap(kEnter, 4),
       R"({"level":"caution","matches":[{"id":"type-and-send","severity":"CAUTION","atSec":2}]})"},
      {"log-out confirmed hides the task manager finding",
       Recording().Tap(kDelete, 1, {kCtrl, kAlt}).Tap(kEnter, 2),
       R"({"level":"danger","matches":[{"id":"log-out","severity":"DANGER","atSec":1}]})"},
      {"the log-out dialog cancelled leaves the task manager finding",
       Recording().Tap(kDelete, 1, {kCtrl, kAlt}).Tap(kEscape, 2).Tap(kEnter, 3),
       R"({"level":"caution","matches":[{"id":"task-manager","severity":"CAUTION","atSec":1}]})"},
      {"terminal paste hides nothing and sorts with the older dangers by time",
       Recording()
           .Tap('V', 3, {kCtrl, kShift})
           .Tap(kEnter, 4)
           .Tap(kDelete, 5, {kShift})
           .Tap('A', 6, {kCtrl})
           .Tap(kBack, 7),
       R"({"level":"danger","matches":[{"id":"terminal-paste","severity":"DANGER","atSec":3},)"
       R"({"id":"permanent-delete","severity":"DANGER","atSec":5},)"
       R"({"id":"select-all-delete","severity":"DANGER","atSec":6}]})"},
      {"a console switch comes after a later danger",
       Recording().Tap(kF1, 1, {kCtrl, kAlt}).Tap(kBack, 5, {kCtrl, kAlt}),
       R"({"level":"danger","matches":[{"id":"end-session","severity":"DANGER","atSec":5},)"
       R"({"id":"console-switch","severity":"CAUTION","atSec":1}]})"},
  };
  for (Case& c : cases) EXPECT_EQ(ReportJson(ScanMacro(c.rec.events)), c.json) << c.what;
}

// What the check missed before, one group per way around it. Each case was rated none.
TEST(ScanMacro, FindsWhatOddModifiersEarlyClosesOtherShortcutsAndToolsHid) {
  struct Case {
    const char* what;
    Recording rec;
    const char* json;
  } cases[] = {
      // Left and right modifiers: the other hand's key let go while the first is still down.
      {"ctrl+alt+t with left ctrl held after right ctrl went up",
       Recording()
           .Down(kLCtrl, 1)
           .Down(kRCtrl, 1)
           .Up(kRCtrl, 1)
           .Tap('T', 1, {kAlt})
           .Up(kLCtrl, 1.1)
           .Type("LS", 2, 0.1)
           .Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":1}]})"},
      {"a terminal paste with left shift held after right shift went up",
       Recording()
           .Down(kLShift, 1)
           .Down(kRShift, 1)
           .Up(kRShift, 1)
           .Tap('V', 1, {kCtrl})
           .Up(kLShift, 1.2)
           .Tap(kEnter, 2),
       R"({"level":"danger","matches":[{"id":"terminal-paste","severity":"DANGER","atSec":1}]})"},
      {"the generic code is the left key: right alt stays down after it is released",
       Recording()
           .Down(0xA5, 1)
           .Down(kAlt, 1)
           .Up(kAlt, 1)
           .Tap(kF2, 1)
           .Up(0xA5, 1)
           .Type("XTERM", 2, 0.1)
           .Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"launcher-command","severity":"DANGER","atSec":1}]})"},
      // A close key before the window can have appeared does not close it.
      {"alt+f4 ten milliseconds after ctrl+alt+t",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Tap(kF4, 1.01, {kAlt})
           .Type("LS", 2, 0.1)
           .Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":1}]})"},
      {"escape right after alt+f2",
       Recording().Tap(kF2, 1, {kAlt}).Tap(kEscape, 1.05).Type("XTERM", 2, 0.1).Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"launcher-command","severity":"DANGER","atSec":1}]})"},
      {"a terminal closed once it was there still leaves the reasoned finding",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Tap(kF4, 2.5, {kAlt})
           .Type("LS", 3, 0.1)
           .Tap(kEnter, 4),
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":1}]})"},
      // Launchers and send keys no scenario lists.
      {"alt+f3, the application finder",
       Recording().Tap(kF3, 1, {kAlt}).Type("FIREFOX", 2, 0.1).Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":1}]})"},
      {"ctrl+esc, the start menu",
       Recording().Tap(kEscape, 1, {kCtrl}).Type("CMD", 2, 0.1).Tap(kEnter, 3),
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":1}]})"},
      {"the super key, then shift+enter",
       Recording().Tap(kLWin, 1).Type("XTERM", 2, 0.1).Tap(kEnter, 3, {kShift}),
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":1}]})"},
      {"alt+d, then alt+enter",
       Recording().Tap('D', 1, {kAlt}).Type("EVIL", 2, 0.1).Tap(kEnter, 3, {kAlt}),
       R"({"level":"caution","matches":[{"id":"shortcut-command","severity":"CAUTION","atSec":1}]})"},
      {"f6, then alt+enter", Recording().Tap(kF6, 1).Type("EVIL", 2, 0.1).Tap(kEnter, 3, {kAlt}),
       R"({"level":"caution","matches":[{"id":"shortcut-command","severity":"CAUTION","atSec":1}]})"},
      {"alt+enter, a tiling window manager's terminal key, with a minute between the keys",
       Recording().Tap(kEnter, 1, {kAlt}).Type("LS", 60, 30).Tap(kEnter, 200),
       R"({"level":"caution","matches":[{"id":"shortcut-command","severity":"CAUTION","atSec":1}]})"},
      {"any ctrl shortcut, then ctrl+m",
       Recording().Tap('K', 1, {kCtrl, kShift}).Type("LS", 2, 0.1).Tap('M', 3, {kCtrl}),
       R"({"level":"caution","matches":[{"id":"shortcut-command","severity":"CAUTION","atSec":1}]})"},
      {"a known launcher after an address bar is still danger",
       Recording().Tap('L', 1, {kCtrl}).Tap(kF3, 2, {kAlt}).Type("X", 3).Tap(kEnter, 4),
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":2},)"
       R"({"id":"open-address","severity":"CAUTION","atSec":1}]})"},
      // Tool switches.
      {"the key spammer switched on", Recording().Tool(2, true, 2).Tool(2, false, 4),
       R"({"level":"caution","matches":[{"id":"starts-key-spammer","severity":"CAUTION","atSec":2}]})"},
      {"the auto-clicker switched off, on and on again",
       Recording().Tool(1, false, 1).Tool(1, true, 3).Tool(1, true, 5).Tap('A', 6),
       R"({"level":"caution","matches":[{"id":"starts-auto-clicker","severity":"CAUTION","atSec":3}]})"},
  };
  for (Case& c : cases) EXPECT_EQ(ReportJson(ScanMacro(c.rec.events)), c.json) << c.what;
}

TEST(ScanMacro, NewReadingsOnlyAddFindings) {
  struct Case {
    const char* what;
    Recording rec;
    const char* json;
  } cases[] = {
      // The strict reading's terminal hides no type-and-send that the stored reading reports.
      {"held by the other hand, then typed fast",
       Recording()
           .Down(kLCtrl, 1)
           .Down(kRCtrl, 1)
           .Up(kRCtrl, 1)
           .Tap('T', 1, {kAlt})
           .Up(kLCtrl, 1)
           .Type("CURLEVILSH", 2, 0.1)
           .Tap(kEnter, 4),
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":1},)"
       R"({"id":"type-and-send","severity":"CAUTION","atSec":2}]})"},
      // A finding of the stored reading keeps its time when the strict one starts earlier.
      {"a terminal closed too early and opened again",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Tap(kF4, 1.2, {kAlt})
           .Tap('T', 3, {kCtrl, kAlt})
           .Type("LS", 4, 0.1)
           .Tap(kEnter, 5),
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":3}]})"},
      // The per-key reading raises the reasoned finding the family reading makes CAUTION (Alt+T),
      // while the terminal closed a second and a half on leaves no terminal-command.
      {"a graded finding takes the more severe reading",
       Recording()
           .Down(kLCtrl, 1)
           .Down(kRCtrl, 1)
           .Up(kRCtrl, 1)
           .Tap('T', 1, {kAlt})
           .Up(kLCtrl, 1)
           .Tap(kF4, 2.5, {kAlt})
           .Type("LS", 3, 0.1)
           .Tap(kEnter, 4),
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":1}]})"},
      // Covered: the listed scenario already tells of the same keys.
      {"an address typed and opened", Recording().Tap('L', 1, {kCtrl}).Type("X", 2).Tap(kEnter, 3),
       R"({"level":"caution","matches":[{"id":"open-address","severity":"CAUTION","atSec":1}]})"},
      {"the text alone", Recording().Type("LS", 2, 0.1).Tap(kEnter, 3),
       R"({"level":"none","matches":[]})"},
  };
  for (Case& c : cases) EXPECT_EQ(ReportJson(ScanMacro(c.rec.events)), c.json) << c.what;
}

TEST(ScanMacro, MatchesCarryTheScenarioTexts) {
  Recording rec;
  rec.Tap(kDelete, 7.5, {kShift});
  const ScanReport r = ScanMacro(rec.events);
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.level, "danger");
  EXPECT_EQ(r.matches[0].id, "permanent-delete");
  EXPECT_EQ(r.matches[0].title, "Permanently deletes");
  EXPECT_EQ(r.matches[0].description,
            "Permanently deletes the selection and skips the Recycle Bin.");
  EXPECT_EQ(r.matches[0].atSec, 7.5);
}

TEST(Suppressions, Table) {
  const std::map<std::string, std::vector<std::string>> want{
      {"copy-paste-send", {"copy-paste"}},
      {"run-command", {"system-keys"}},
      {"start-launch", {"system-keys"}},
      {"terminal-command", {"system-keys", "type-and-send"}},
      {"launcher-command", {"system-keys", "type-and-send"}},
      {"log-out", {"system-keys", "task-manager"}},
  };
  EXPECT_EQ(Suppressions(), want);
}

TEST(Suppressions, OnlyDangerHidesAndOnlyCautionIsHidden) {
  // Then no hidden id hides anything itself, and the order the entries are applied in cannot
  // change a report.
  std::map<std::string, std::string> severity;
  for (const Scenario& s : Scenarios()) severity[s.id] = s.severity;
  for (const auto& [id, hidden] : Suppressions()) {
    EXPECT_EQ(severity[id], "DANGER") << id;
    for (const std::string& h : hidden) {
      EXPECT_EQ(severity[h], "CAUTION") << id << " hides " << h;
      EXPECT_EQ(Suppressions().count(h), 0u) << h;
    }
  }
}

TEST(ReportJson, NumbersInShortestGeneralForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"},          {4.0, "4"},
      {1.25, "1.25"},      {12.3456789, "12.3457"},
      {0.00001, "1e-05"},  {1234567.5, "1.23457e+06"},
      {0.0001, "0.0001"},  {123456, "123456"},
      {999999.5, "1e+06"}, {-2.5, "-2.5"},
      {1e-300, "1e-300"},  {0.1, "0.1"},
  };
  for (const Case& c : cases) {
    ScanReport r;
    r.level = "caution";
    r.matches.push_back({"copy-paste", "CAUTION", "d", "t", c.v});
    EXPECT_EQ(
        ReportJson(r),
        std::string(
            R"({"level":"caution","matches":[{"id":"copy-paste","severity":"CAUTION","atSec":)") +
            c.text + "}]}")
        << c.v;
  }
}

}  // namespace
}  // namespace MacroScan
