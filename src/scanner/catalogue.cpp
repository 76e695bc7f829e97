#include "scanner/scanner.h"

namespace MacroScan {
namespace {

constexpr std::int32_t kA = 0x41, kC = 0x43, kG = 0x47, kI = 0x49, kL = 0x4C, kR = 0x52, kS = 0x53,
                       kT = 0x54, kV = 0x56, kW = 0x57, kX = 0x58, kY = 0x59;
constexpr std::int32_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kSnapshot = 0x2C,
                       kDelete = 0x2E, kF4 = 0x73, kF6 = 0x75;
// Further keys of the Linux desktop scenarios. The keypad's Enter is recorded as Enter.
constexpr std::int32_t kD = 0x44, kE = 0x45, kJ = 0x4A, kM = 0x4D, kO = 0x4F, kP = 0x50, kQ = 0x51;
constexpr std::int32_t kSpace = 0x20, kPageUp = 0x21, kPageDown = 0x22, kUp = 0x26, kInsert = 0x2D,
                       kF1 = 0x70, kF2 = 0x71, kF3 = 0x72, kF12 = 0x7B, kF24 = 0x87;

constexpr ModFamily Ctrl = ModFamily::Ctrl, Alt = ModFamily::Alt, Shift = ModFamily::Shift,
                    Win = ModFamily::Win;

Rule Sequence(std::vector<Matcher> steps) {
  Rule r;
  r.steps = std::move(steps);
  return r;
}

Rule Inside(Matcher open, std::vector<Matcher> steps, Matcher close) {
  Rule r;
  r.kind = Rule::Kind::Inside;
  r.open = std::move(open);
  r.steps = std::move(steps);
  r.close = std::move(close);
  return r;
}

Rule Counted(Matcher m, std::int32_t count, double window) {
  Rule r;
  r.kind = Rule::Kind::Counted;
  r.steps = {std::move(m)};
  r.count = count;
  r.window = window;
  return r;
}

Rule AdminApprove() {
  // The Run-box form wins even when the Start-menu form would start earlier.
  const Matcher approve = AnyOf({Combo({Ctrl, Shift}, kReturn), Combo({Alt}, kY)});
  Rule r;
  r.kind = Rule::Kind::FirstOrElse;
  r.steps = {Combo({Win}, kR), approve};
  r.otherSteps = {IsWinAlone, IsTypingKey, approve};
  return r;
}

Rule TypeAndSend() {
  Rule r;
  r.kind = Rule::Kind::TypeAndSend;
  r.steps = {IsTypingKey, Combo({}, kReturn)};
  return r;
}

Rule SystemKeys() {
  Rule r;
  r.kind = Rule::Kind::FirstKey;
  r.steps = {[](const UnifiedEvent& e, const HeldMods& mods) {
    return mods.win && FamilyOf(e.vk) == ModFamily::None;
  }};
  return r;
}

SeqResult TypedAndSent(const KeySequence& keys, const Matcher& enter) {
  // Only the earliest burst is tried; a later burst followed by Enter does not count.
  const TypingBurst burst = FindTypingBurst(keys);
  if (!burst.matched) return {};
  for (std::size_t i = burst.endIndex + 1; i < keys.size(); ++i) {
    if (keys[i].ev->time - burst.atSec > 10.0) return {};
    if (enter(*keys[i].ev, keys[i].mods)) return {true, burst.atSec};
  }
  return {};
}

SeqResult FirstKey(const KeySequence& keys, const Matcher& m) {
  for (const KeyEv& k : keys) {
    if (m(*k.ev, k.mods)) return {true, k.ev->time};
  }
  return {};
}

std::function<SeqResult(const KeySequence&)> MatchOf(const Rule& r) {
  return [r](const KeySequence& keys) { return RunRule(r, keys, 0.0); };
}

// Opens a terminal: Ctrl+Alt+T (GNOME, KDE, Xfce, Cinnamon, MATE), Super+Enter (i3, sway,
// awesome, bspwm), Super+Shift+Enter or Alt+Shift+Enter (dwm, xmonad), Super+T (Pop!_OS).
Matcher OpenTerminal() {
  return AnyOf({Combo({Ctrl, Alt}, kT), Combo({Win}, kReturn), Combo({Win, Shift}, kReturn),
                Combo({Alt, Shift}, kReturn), Combo({Win}, kT)});
}

// Run dialogs and launchers: Alt+F2 (GNOME, KDE, Xfce, Cinnamon, MATE), Alt+Space (KRunner),
// Alt+F1 (the application menu of KDE and Xfce), Super+D (dmenu on i3 and sway).
Matcher OpenLauncher() {
  return AnyOf({Combo({Alt}, kF2), Combo({Alt}, kSpace), Combo({Alt}, kF1), Combo({Win}, kD)});
}

// Scenarios for the shortcuts of Linux desktops, after the sixteen whose order, texts and rules
// stored reports rely on. Where several desktops bind a different key to the same thing, the
// rule takes each of the defaults (GNOME, KDE Plasma, Xfce, Cinnamon, MATE, i3, sway, dwm).
void AddLinuxDesktopScenarios(std::vector<Scenario>& c) {
  const Matcher openTerminal = OpenTerminal();
  // Sends the line to the shell: Enter (the keypad's too, and with Shift, which terminals send
  // as Enter), Ctrl+J and Ctrl+M (the line-feed and carriage-return control characters) and
  // Ctrl+O (bash runs the line and fetches the next one from the history).
  const Matcher submitLine = AnyOf({Combo({}, kReturn), Combo({Shift}, kReturn), Combo({Ctrl}, kJ),
                                    Combo({Ctrl}, kM), Combo({Ctrl}, kO)});
  // Puts a command on the line: typing, or an earlier one from the history.
  const Matcher commandText = AnyOf({IsTypingKey, Combo({}, kUp), Combo({Ctrl}, kP)});
  // Closes the window that has the focus: Alt+F4 (most window managers), Ctrl+Shift+W and
  // Ctrl+Shift+Q (a terminal's tab and window), Super+Shift+Q (i3, sway).
  const Matcher closeWindow = AnyOf({Combo({Alt}, kF4), Combo({Ctrl, Shift}, kW),
                                     Combo({Ctrl, Shift}, kQ), Combo({Win, Shift}, kQ)});
  // Escape closes a run dialog or launcher, and so does any switch of the focus.
  const Matcher openLauncher = OpenLauncher();
  const Matcher closeLauncher = AnyOf({Combo({}, kEscape), Combo({Alt}, kTab), closeWindow});
  // A terminal's paste keys; Shift+Insert pastes in most other programs as well.
  const Matcher terminalPaste = AnyOf({Combo({Ctrl, Shift}, kV), Combo({Shift}, kInsert)});
  // Ends the session or the machine's run without a question: Ctrl+Alt+Backspace (the X
  // server's own), and KDE's log out, shut down and restart without confirmation.
  const Matcher endSession =
      AnyOf({Combo({Ctrl, Alt}, kBack), Combo({Ctrl, Alt, Shift}, kDelete),
             Combo({Ctrl, Alt, Shift}, kPageDown), Combo({Ctrl, Alt, Shift}, kPageUp)});
  // The log-out or power dialog (GNOME, KDE, Cinnamon, MATE; i3 and sway's exit prompt) and the
  // keys that press its default button.
  const Matcher openLogOut = AnyOf({Combo({Ctrl, Alt}, kDelete), Combo({Win, Shift}, kE)});
  const Matcher confirm = AnyOf({Combo({}, kReturn), Combo({}, kSpace)});
  std::vector<Matcher> consoleKeys;
  for (std::int32_t f = kF1; f <= kF12; ++f) consoleKeys.push_back(Combo({Ctrl, Alt}, f));

  c.push_back({"terminal-command", "DANGER", "Runs a command in a terminal",
               "Opens a terminal with a desktop shortcut such as Ctrl+Alt+T or Super+Enter, types "
               "a command and sends it. This can run any program or command with your rights.",
               Inside(openTerminal, {commandText, submitLine}, closeWindow)});
  c.push_back({"launcher-command", "DANGER", "Runs a command from a launcher",
               "Opens the run dialog or an app launcher (Alt+F2, Alt+Space or Alt+F1 on KDE, "
               "Super+D on tiling window managers), types a name or command and presses Enter. "
               "This can start any program or run a command.",
               Inside(openLauncher, {IsTypingKey, Combo({}, kReturn)}, closeLauncher)});
  c.push_back({"terminal-paste", "DANGER", "Pastes into a terminal and sends it",
               "Pastes with Ctrl+Shift+V or Shift+Insert, as in a terminal, and sends the line. "
               "The pasted text can be a command you never see before it runs.",
               Inside(terminalPaste, {submitLine}, closeWindow)});
  c.push_back({"end-session", "DANGER", "Ends the session or shuts down",
               "Presses keys that end the desktop session or shut down or restart the computer "
               "without asking: Ctrl+Alt+Backspace, or Ctrl+Alt+Shift with Delete, Page Down or "
               "Page Up on KDE. Every program closes and unsaved work is lost.",
               Sequence({endSession})});
  c.push_back({"log-out", "DANGER", "Confirms logging out",
               "Opens the log-out or power dialog (Ctrl+Alt+Delete on GNOME and KDE, "
               "Super+Shift+E on i3 and sway) and confirms it with Enter or Space. This ends your "
               "session or turns the computer off.",
               Inside(openLogOut, {confirm}, Combo({}, kEscape))});
  c.push_back({"console-switch", "CAUTION", "Switches to a text console",
               "Presses Ctrl+Alt with a function key from F1 to F12, which switches to a text "
               "console or a login screen. The keys that follow land there instead of on your "
               "desktop.",
               Sequence({AnyOf(std::move(consoleKeys))})});
}

std::vector<Scenario> BuildCatalogue() {
  const Matcher copyOrCut = AnyOf({Combo({Ctrl}, kC), Combo({Ctrl}, kX)});
  const Matcher paste = Combo({Ctrl}, kV);
  const Matcher enter = Combo({}, kReturn);
  const Matcher selectAll = Combo({Ctrl}, kA);
  const Matcher deleteKey = AnyOf({Combo({}, kDelete), Combo({}, kBack)});

  std::vector<Scenario> c;
  c.push_back({"run-command", "DANGER", "Opens Run and executes",
               "Opens the Windows Run box, types something and presses Enter. This can start "
               "programs or run commands on your PC.",
               Sequence({Combo({Win}, kR), IsTypingKey, enter})});
  c.push_back({"admin-approve", "DANGER", "Approves admin permission",
               "Tries to run something as administrator and may approve the permission prompt.",
               AdminApprove()});
  c.push_back({"power-menu", "DANGER", "Opens the power menu",
               "Opens the Windows power menu and picks an item such as Terminal or Task Manager.",
               Sequence({Combo({Win}, kX),
                         AnyOf({Combo({}, kI), Combo({}, kA), Combo({}, kT), Combo({}, kG)})})});
  c.push_back({"start-launch", "DANGER", "Searches and launches",
               "Searches the Start menu and launches whatever it finds.",
               Sequence({IsWinAlone, IsTypingKey, enter})});
  c.push_back({"copy-paste-send", "DANGER", "Copies, pastes and sends",
               "Copies something, pastes it somewhere else and presses Enter. It could send "
               "private text such as passwords or messages.",
               Sequence({copyOrCut, paste, enter})});
  c.push_back(
      {"screenshot-paste", "DANGER", "Screenshots and pastes",
       "Takes a screenshot and pastes it somewhere. It could share what is on your "
       "screen.",
       Sequence({AnyOf({Combo({}, kSnapshot), Combo({Win, Shift}, kS), Combo({Alt}, kSnapshot)}),
                 paste})});
  c.push_back({"select-all-delete", "DANGER", "Selects all and deletes",
               "Selects everything and deletes it.", Sequence({selectAll, deleteKey})});
  c.push_back({"permanent-delete", "DANGER", "Permanently deletes",
               "Permanently deletes the selection and skips the Recycle Bin.",
               Sequence({Combo({Shift}, kDelete)})});
  c.push_back({"wipe-and-save", "DANGER", "Replaces and overwrites a file",
               "Replaces a document's contents and saves over it.",
               Sequence({selectAll, AnyOf({Combo({}, kDelete), Combo({}, kBack), IsTypingKey}),
                         Combo({Ctrl}, kS)})});
  c.push_back({"open-address", "CAUTION", "Opens a web address",
               "Types a web address and opens it.",
               Sequence({AnyOf({Combo({Ctrl}, kL), Combo({}, kF6)}), IsTypingKey, enter})});
  c.push_back({"copy-paste", "CAUTION", "Copies and pastes",
               "Copies something and pastes it into another place.", Sequence({copyOrCut, paste})});
  c.push_back({"type-and-send", "CAUTION", "Types and presses Enter",
               "Types text and presses Enter. It could send a message or submit a form.",
               TypeAndSend()});
  c.push_back({"close-windows", "CAUTION", "Closes windows",
               "Closes windows or tabs. You could lose unsaved work.",
               Counted(AnyOf({Combo({Alt}, kF4), Combo({Ctrl}, kW)}), 2, 30.0)});
  c.push_back({"task-manager", "CAUTION", "Opens Task Manager",
               "Opens Task Manager or the security screen.",
               Sequence({AnyOf({Combo({Ctrl, Shift}, kEscape), Combo({Ctrl, Alt}, kDelete)})})});
  c.push_back({"switch-windows", "CAUTION", "Switches windows",
               "Switches between your open windows, so its keys and clicks may land somewhere "
               "unexpected.",
               Counted(Combo({Alt}, kTab), 3, 10.0)});
  c.push_back({"system-keys", "CAUTION", "Uses Windows shortcuts", "Uses Windows system shortcuts.",
               SystemKeys()});
  AddLinuxDesktopScenarios(c);
  return c;
}

// A key that can move the focus to something that takes a command or an address: any key
// pressed with Ctrl, Alt or Super held (Ctrl+Esc among them), a Super key itself (alone it opens
// the app search) and the function keys, whatever else is held.
bool IsFocusShortcut(const UnifiedEvent& e, const HeldMods& mods) {
  if (e.vk == 0x5B || e.vk == 0x5C) return true;
  if (e.vk >= static_cast<std::uint32_t>(kF1) && e.vk <= static_cast<std::uint32_t>(kF24))
    return true;
  return (mods.ctrl || mods.alt || mods.win) && FamilyOf(e.vk) == ModFamily::None;
}

// A key that can submit a line or a field: Enter (the keypad's too) with any modifiers, and
// Ctrl+M and Ctrl+J, the return and line-feed characters.
bool IsSubmitKey(const UnifiedEvent& e, const HeldMods& mods) {
  return e.vk == static_cast<std::uint32_t>(kReturn) ||
         (mods.ctrl &&
          (e.vk == static_cast<std::uint32_t>(kM) || e.vk == static_cast<std::uint32_t>(kJ)));
}

std::vector<Scenario> BuildReasoned() {
  // The shortcuts known to open a terminal, a run dialog or a launcher: those of the terminal
  // and launcher scenarios, the Run box, the Super key alone, Alt+F3 (Xfce's application
  // finder) and Ctrl+Esc (the Start menu on Windows, the application menu of some desktops).
  const Matcher knownOpen = AnyOf({OpenTerminal(), OpenLauncher(), Combo({Win}, kR), IsWinAlone,
                                   Combo({Alt}, kF3), Combo({Ctrl}, kEscape)});
  Rule r;
  r.kind = Rule::Kind::Graded;
  r.steps = {knownOpen, IsTypingKey, IsSubmitKey};
  r.otherSteps = {IsFocusShortcut, IsTypingKey, IsSubmitKey};
  std::vector<Scenario> c;
  c.push_back({"shortcut-command", "CAUTION", "Opens something with a shortcut, types and submits",
               "Presses a shortcut that can open a terminal, a run dialog, a launcher or an "
               "address bar, types text and presses a key that submits it. The text could be a "
               "command or an address. It is DANGER when the shortcut is one that opens a "
               "terminal, a run dialog or a launcher.",
               std::move(r)});
  c.back().coveredBy = {"run-command",      "admin-approve",    "start-launch",
                        "terminal-command", "launcher-command", "open-address"};
  return c;
}

}  // namespace

SeqResult RunRule(const Rule& r, const KeySequence& keys, double appearSec) {
  switch (r.kind) {
    case Rule::Kind::Sequence: return MatchSequence(keys, r.steps);
    case Rule::Kind::Inside: return MatchInside(keys, r.open, r.steps, r.close, appearSec);
    case Rule::Kind::Counted: return CountWithin(keys, r.steps[0], r.count, r.window);
    case Rule::Kind::FirstOrElse: {
      const SeqResult first = MatchSequence(keys, r.steps);
      return first.matched ? first : MatchSequence(keys, r.otherSteps);
    }
    case Rule::Kind::TypeAndSend: return TypedAndSent(keys, r.steps[1]);
    case Rule::Kind::FirstKey: return FirstKey(keys, r.steps[0]);
    case Rule::Kind::Graded: {
      SeqResult first = MatchSequence(keys, r.steps);
      if (!first.matched) return MatchSequence(keys, r.otherSteps);
      first.raised = true;
      return first;
    }
  }
  return {};
}

const std::vector<Scenario>& ReasonedScenarios() {
  static const std::vector<Scenario> reasoned = [] {
    std::vector<Scenario> c = BuildReasoned();
    for (Scenario& s : c) s.match = MatchOf(s.rule);
    return c;
  }();
  return reasoned;
}

const std::vector<ToolStart>& ToolStarts() {
  static const std::vector<ToolStart> tools{
      {"starts-auto-clicker", "CAUTION", "Starts the auto-clicker",
       "Switches on your auto-clicker while it plays, with the auto-clicker's current settings: "
       "it clicks wherever the pointer is until it is switched off.",
       1},
      {"starts-key-spammer", "CAUTION", "Starts the key spammer",
       "Switches on your key spammer while it plays, with the spammer's current settings. Its "
       "keys land wherever the focus is; if it presses Enter, that sends what was typed.",
       2},
  };
  return tools;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> catalogue = [] {
    std::vector<Scenario> c = BuildCatalogue();
    for (Scenario& s : c) s.match = MatchOf(s.rule);
    return c;
  }();
  return catalogue;
}

}  // namespace MacroScan
