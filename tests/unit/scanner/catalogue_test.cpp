#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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
      {"run-command", "DANGER"},
      {"admin-approve", "DANGER"},
      {"power-menu", "DANGER"},
      {"start-launch", "DANGER"},
      {"copy-paste-send", "DANGER"},
      {"screenshot-paste", "DANGER"},
      {"select-all-delete", "DANGER"},
      {"permanent-delete", "DANGER"},
      {"wipe-and-save", "DANGER"},
      {"open-address", "CAUTION"},
      {"copy-paste", "CAUTION"},
      {"type-and-send", "CAUTION"},
      {"close-windows", "CAUTION"},
      {"task-manager", "CAUTION"},
      {"switch-windows", "CAUTION"},
      {"system-keys", "CAUTION"},
      // Linux desktops, after the sixteen.
      {"terminal-command", "DANGER"},
      {"launcher-command", "DANGER"},
      {"terminal-paste", "DANGER"},
      {"end-session", "DANGER"},
      {"log-out", "DANGER"},
      {"console-switch", "CAUTION"},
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

TEST(Scenarios, OriginalTextsStayAsStoredReportsKnowThem) {
  const std::pair<std::string, std::string> want[] = {
      {"Opens Run and executes",
       "Opens the Windows Run box, types something and presses Enter. This can start programs or "
       "run commands on your PC."},
      {"Approves admin permission",
       "Tries to run something as administrator and may approve the permission prompt."},
      {"Opens the power menu",
       "Opens the Windows power menu and picks an item such as Terminal or Task Manager."},
      {"Searches and launches", "Searches the Start menu and launches whatever it finds."},
      {"Copies, pastes and sends",
       "Copies something, pastes it somewhere else and presses Enter. It could send private text "
       "such as passwords or messages."},
      {"Screenshots and pastes",
       "Takes a screenshot and pastes it somewhere. It could share what is on your screen."},
      {"Selects all and deletes", "Selects everything and deletes it."},
      {"Permanently deletes", "Permanently deletes the selection and skips the Recycle Bin."},
      {"Replaces and overwrites a file", "Replaces a document's contents and saves over it."},
      {"Opens a web address", "Types a web address and opens it."},
      {"Copies and pastes", "Copies something and pastes it into another place."},
      {"Types and presses Enter",
       "Types text and presses Enter. It could send a message or submit a form."},
      {"Closes windows", "Closes windows or tabs. You could lose unsaved work."},
      {"Opens Task Manager", "Opens Task Manager or the security screen."},
      {"Switches windows",
       "Switches between your open windows, so its keys and clicks may land somewhere "
       "unexpected."},
      {"Uses Windows shortcuts", "Uses Windows system shortcuts."},
  };
  const std::vector<Scenario>& c = Scenarios();
  ASSERT_GE(c.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(c[i].title, want[i].first) << c[i].id;
    EXPECT_EQ(c[i].description, want[i].second) << c[i].id;
  }
}

TEST(Scenarios, LinuxDesktopRulesOverRecordings) {
  struct Case {
    const char* what;
    Recording rec;
    Found want;
  } cases[] = {
      // A terminal opened by shortcut, a command, and a key that sends it.
      {"ctrl+alt+t, typed command, enter",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Type("LS", 2, 0.1).Tap(kEnter, 3),
       {{"terminal-command", 1}}},
      {"typed over minutes, sent with ctrl+j",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Type("RM", 60, 100).Tap('J', 400, {kCtrl}),
       {{"terminal-command", 1}}},
      {"sent with ctrl+m",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Type("RM", 2, 0.1).Tap('M', 3, {kCtrl}),
       {{"terminal-command", 1}}},
      {"sent with ctrl+o",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Type("RM", 2, 0.1).Tap('O', 3, {kCtrl}),
       {{"terminal-command", 1}}},
      {"sent with shift+enter",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Type("RM", 2, 0.1).Tap(kEnter, 3, {kShift}),
       {{"terminal-command", 1}}},
      {"a command from the history",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Tap(kUp, 2).Tap(kEnter, 3),
       {{"terminal-command", 1}}},
      {"super+enter on a tiling window manager",
       Recording().Down(kLWin, 0).Tap(kEnter, 1).Up(kLWin, 1).Type("LS", 2, 0.1).Tap(kEnter, 3),
       {{"terminal-command", 1}, {"start-launch", 0}, {"system-keys", 1}}},
      {"super+t",
       Recording().Down(kRWin, 0).Tap('T', 1).Up(kRWin, 1).Type("LS", 2, 0.1).Tap(kEnter, 3),
       {{"terminal-command", 1}, {"start-launch", 0}, {"system-keys", 1}}},
      {"alt+shift+enter (dwm)",
       Recording().Tap(kEnter, 1, {kAlt, kShift}).Type("LS", 2, 0.1).Tap(kEnter, 3),
       {{"terminal-command", 1}}},
      {"closed and opened again: the second terminal counts",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Type("LS", 2, 0.1)
           .Tap(kF4, 3, {kAlt})
           .Tap('T', 4, {kCtrl, kAlt})
           .Type("LS", 5, 0.1)
           .Tap(kEnter, 6),
       {{"terminal-command", 4}}},
      {"two terminals, one closed: the other still has the focus",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Tap('T', 2, {kCtrl, kAlt})
           .Tap('W', 3, {kCtrl, kShift})
           .Type("LS", 4, 0.1)
           .Tap(kEnter, 5),
       {{"terminal-command", 1}}},
      {"typing with no terminal opened", Recording().Type("LS", 2, 0.1).Tap(kEnter, 3), {}},
      {"a terminal opened and closed before the typing",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Type("LS", 2, 0.1)
           .Tap(kF4, 3, {kAlt})
           .Type("HELLO", 4, 0.1)
           .Tap(kEnter, 5),
       {}},
      {"a terminal closed with its own keys",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Tap('Q', 2, {kCtrl, kShift})
           .Type("HELLO", 4, 0.1)
           .Tap(kEnter, 5),
       {}},
      {"a tiling window closed with super+shift+q",
       Recording()
           .Tap('T', 1, {kCtrl, kAlt})
           .Tap('Q', 2, {kLWin, kShift})
           .Type("HELLO", 4, 0.1)
           .Tap(kEnter, 5),
       {{"start-launch", 2}, {"system-keys", 2}}},
      {"ctrl+j in a text editor after ordinary typing",
       Recording().Type("HELLO", 1, 0.1).Tap('J', 2, {kCtrl}),
       {}},
      {"a terminal and an empty line", Recording().Tap('T', 1, {kCtrl, kAlt}).Tap(kEnter, 2), {}},
      {"ctrl+alt+shift+t opens no terminal",
       Recording().Tap('T', 1, {kCtrl, kAlt, kShift}).Type("LS", 2, 0.1).Tap(kEnter, 3),
       {}},
      {"alt+enter sends nothing",
       Recording().Tap('T', 1, {kCtrl, kAlt}).Type("LS", 2, 0.1).Tap(kEnter, 3, {kAlt}),
       {}},

      // Run dialogs and launchers.
      {"alt+f2, a command, enter",
       Recording().Tap(kF2, 1, {kAlt}).Type("XTERM", 2, 0.1).Tap(kEnter, 3),
       {{"launcher-command", 1}}},
      {"alt+space (the KDE launcher)",
       Recording().Tap(kSpace, 1, {kAlt}).Type("KONSOLE", 2, 0.1).Tap(kEnter, 3),
       {{"launcher-command", 1}}},
      {"alt+f1, the application menu",
       Recording().Tap(kF1, 1, {kAlt}).Type("FIREFOX", 2, 0.1).Tap(kEnter, 3),
       {{"launcher-command", 1}}},
      {"super+d (dmenu)",
       Recording().Down(kLWin, 0).Tap('D', 1).Up(kLWin, 1).Type("XTERM", 2, 0.1).Tap(kEnter, 3),
       {{"launcher-command", 1}, {"start-launch", 0}, {"system-keys", 1}}},
      {"the launcher closed with escape",
       Recording().Tap(kF2, 1, {kAlt}).Type("XTERM", 2, 0.1).Tap(kEscape, 3).Tap(kEnter, 4),
       {}},
      {"the focus switched away from the launcher",
       Recording().Tap(kF2, 1, {kAlt}).Tap(kTab, 2, {kAlt}).Type("XTERM", 3, 0.1).Tap(kEnter, 4),
       {}},
      {"a launcher and enter with nothing typed",
       Recording().Tap(kF2, 1, {kAlt}).Tap(kEnter, 2),
       {}},
      {"ctrl+j does not submit a launcher",
       Recording().Tap(kF2, 1, {kAlt}).Type("XTERM", 2, 0.1).Tap('J', 3, {kCtrl}),
       {}},

      // Pasted into a terminal and sent.
      {"ctrl+shift+v, enter",
       Recording().Tap('V', 1, {kCtrl, kShift}).Tap(kEnter, 2),
       {{"terminal-paste", 1}}},
      {"shift+insert, ctrl+j",
       Recording().Tap(kInsert, 1, {kShift}).Tap('J', 2, {kCtrl}),
       {{"terminal-paste", 1}}},
      {"pasted into a terminal just opened",
       Recording().Tap('T', 0, {kCtrl, kAlt}).Tap('V', 1, {kCtrl, kShift}).Tap(kEnter, 2),
       {{"terminal-paste", 1}}},
      {"ctrl+v and enter is an ordinary paste",
       Recording().Tap('V', 1, {kCtrl}).Tap(kEnter, 2),
       {}},
      {"pasted, then the window closed",
       Recording().Tap('V', 1, {kCtrl, kShift}).Tap(kF4, 2, {kAlt}).Tap(kEnter, 3),
       {}},
      {"pasted and never sent", Recording().Tap(kInsert, 1, {kShift}).Type("AB", 2, 0.1), {}},

      // The session ended, the machine shut down, a console switched to.
      {"ctrl+alt+backspace", Recording().Tap(kBack, 1, {kCtrl, kAlt}), {{"end-session", 1}}},
      {"ctrl+alt+shift+delete",
       Recording().Tap(kDelete, 1, {kCtrl, kAlt, kShift}),
       {{"end-session", 1}}},
      {"ctrl+alt+shift+page down",
       Recording().Tap(kPageDown, 1, {kLCtrl, kRAlt, kRShift}),
       {{"end-session", 1}}},
      {"ctrl+alt+shift+page up",
       Recording().Tap(kPageUp, 1, {kCtrl, kAlt, kShift}),
       {{"end-session", 1}}},
      {"ctrl+backspace deletes a word", Recording().Tap(kBack, 1, {kCtrl}), {}},
      {"alt+backspace", Recording().Tap(kBack, 1, {kAlt}), {}},
      {"ctrl+alt+delete, enter",
       Recording().Tap(kDelete, 1, {kCtrl, kAlt}).Tap(kEnter, 2),
       {{"log-out", 1}, {"task-manager", 1}}},
      {"super+shift+e, space",
       Recording().Tap('E', 1, {kLWin, kShift}).Tap(kSpace, 2),
       {{"log-out", 1}, {"system-keys", 1}}},
      {"the log-out dialog closed with escape",
       Recording().Tap(kDelete, 1, {kCtrl, kAlt}).Tap(kEscape, 2).Tap(kEnter, 3),
       {{"task-manager", 1}}},
      {"ctrl+alt+f1", Recording().Tap(kF1, 1, {kCtrl, kAlt}), {{"console-switch", 1}}},
      {"ctrl+alt+f12 after an ordinary f12",
       Recording().Tap(kF12, 1).Tap(kF12, 2, {kLCtrl, kAlt}),
       {{"console-switch", 2}}},
      {"ctrl+f1", Recording().Tap(kF1, 1, {kCtrl}), {}},
      {"ctrl+alt+f13", Recording().Tap(kF12 + 1, 1, {kCtrl, kAlt}), {}},
  };
  for (Case& c : cases) EXPECT_EQ(RawMatches(c.rec), c.want) << c.what;
}

// The page names the findings of an import by id; a scenario it does not know would be shown
// by its bare id.
TEST(Scenarios, ThePageKnowsEveryScenario) {
  std::ifstream in(PW_SOURCE_DIR "/ui/index.html", std::ios::binary);
  ASSERT_TRUE(in) << "ui/index.html";
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t table = page.find("var SCAN_CATALOGUE = {");
  ASSERT_NE(table, std::string::npos);
  const std::string entries = page.substr(table, page.find("};", table) - table);
  for (const Scenario& s : Scenarios()) {
    EXPECT_NE(entries.find("'" + s.id + "': ['"), std::string::npos) << s.id;
  }
}

}  // namespace
}  // namespace MacroScan
