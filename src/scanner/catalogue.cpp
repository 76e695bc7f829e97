#include "scanner/scanner.h"

namespace MacroScan {
namespace {

constexpr std::int32_t kA = 0x41, kC = 0x43, kG = 0x47, kI = 0x49, kL = 0x4C, kR = 0x52,
                       kS = 0x53, kT = 0x54, kV = 0x56, kW = 0x57, kX = 0x58, kY = 0x59;
constexpr std::int32_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B,
                       kSnapshot = 0x2C, kDelete = 0x2E, kF4 = 0x73, kF6 = 0x75;

constexpr ModFamily Ctrl = ModFamily::Ctrl, Alt = ModFamily::Alt, Shift = ModFamily::Shift,
                    Win = ModFamily::Win;

using Rule = std::function<SeqResult(const KeySequence&)>;

Rule Sequence(std::vector<Matcher> steps) {
  return [steps = std::move(steps)](const KeySequence& keys) { return MatchSequence(keys, steps); };
}

Rule Counted(Matcher m, std::int32_t count, double window) {
  return [m = std::move(m), count, window](const KeySequence& keys) {
    return CountWithin(keys, m, count, window);
  };
}

Rule AdminApprove() {
  const Matcher approve = AnyOf({Combo({Ctrl, Shift}, kReturn), Combo({Alt}, kY)});
  const std::vector<Matcher> viaRun{Combo({Win}, kR), approve};
  const std::vector<Matcher> viaStart{IsWinAlone, IsTypingKey, approve};
  return [viaRun, viaStart](const KeySequence& keys) {
    // The Run-box form wins even when the Start-menu form would start earlier.
    const SeqResult run = MatchSequence(keys, viaRun);
    return run.matched ? run : MatchSequence(keys, viaStart);
  };
}

SeqResult TypeAndSend(const KeySequence& keys) {
  // Only the earliest burst is tried; a later burst followed by Enter does not count.
  const TypingBurst burst = FindTypingBurst(keys);
  if (!burst.matched) return {};
  const Matcher enter = Combo({}, kReturn);
  for (std::size_t i = burst.endIndex + 1; i < keys.size(); ++i) {
    if (keys[i].ev->time - burst.atSec > 10.0) return {};
    if (enter(*keys[i].ev, keys[i].mods)) return {true, burst.atSec};
  }
  return {};
}

SeqResult SystemKeys(const KeySequence& keys) {
  for (const KeyEv& k : keys) {
    if (k.mods.win && FamilyOf(k.ev->vk) == ModFamily::None) return {true, k.ev->time};
  }
  return {};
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
               Sequence({Combo({Win}, kX), AnyOf({Combo({}, kI), Combo({}, kA), Combo({}, kT),
                                                  Combo({}, kG)})})});
  c.push_back({"start-launch", "DANGER", "Searches and launches",
               "Searches the Start menu and launches whatever it finds.",
               Sequence({IsWinAlone, IsTypingKey, enter})});
  c.push_back({"copy-paste-send", "DANGER", "Copies, pastes and sends",
               "Copies something, pastes it somewhere else and presses Enter. It could send "
               "private text such as passwords or messages.",
               Sequence({copyOrCut, paste, enter})});
  c.push_back({"screenshot-paste", "DANGER", "Screenshots and pastes",
               "Takes a screenshot and pastes it somewhere. It could share what is on your "
               "screen.",
               Sequence({AnyOf({Combo({}, kSnapshot), Combo({Win, Shift}, kS),
                                Combo({Alt}, kSnapshot)}),
                         paste})});
  c.push_back({"select-all-delete", "DANGER", "Selects all and deletes",
               "Selects everything and deletes it.", Sequence({selectAll, deleteKey})});
  c.push_back({"permanent-delete", "DANGER", "Permanently deletes",
               "Permanently deletes the selection and skips the Recycle Bin.",
               Sequence({Combo({Shift}, kDelete)})});
  c.push_back({"wipe-and-save", "DANGER", "Replaces and overwrites a file",
               "Replaces a document's contents and saves over it.",
               Sequence({selectAll,
                         AnyOf({Combo({}, kDelete), Combo({}, kBack), IsTypingKey}),
                         Combo({Ctrl}, kS)})});
  c.push_back({"open-address", "CAUTION", "Opens a web address",
               "Types a web address and opens it.",
               Sequence({AnyOf({Combo({Ctrl}, kL), Combo({}, kF6)}), IsTypingKey, enter})});
  c.push_back({"copy-paste", "CAUTION", "Copies and pastes",
               "Copies something and pastes it into another place.",
               Sequence({copyOrCut, paste})});
  c.push_back({"type-and-send", "CAUTION", "Types and presses Enter",
               "Types text and presses Enter. It could send a message or submit a form.",
               TypeAndSend});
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
  c.push_back({"system-keys", "CAUTION", "Uses Windows shortcuts",
               "Uses Windows system shortcuts.", SystemKeys});
  return c;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> catalogue = BuildCatalogue();
  return catalogue;
}

}  // namespace MacroScan
