#include <algorithm>
#include <charconv>

#include "scanner/scanner.h"

namespace MacroScan {

const std::map<std::string, std::vector<std::string>>& Suppressions() {
  // Each entry lets a DANGER finding hide CAUTION findings made of the same keys. Only CAUTION
  // ids are hidden and none of them hides anything itself, so the order in which the entries
  // are applied cannot change the outcome.
  static const std::map<std::string, std::vector<std::string>> table{
      {"copy-paste-send", {"copy-paste"}},
      {"run-command", {"system-keys"}},
      {"start-launch", {"system-keys"}},
      // A command typed and sent in a terminal or a launcher is also a typed text sent with
      // Enter, and the tiling window managers open both with Super shortcuts.
      {"terminal-command", {"system-keys", "type-and-send"}},
      {"launcher-command", {"system-keys", "type-and-send"}},
      // Ctrl+Alt+Delete opens the log-out dialog on Linux desktops; Super+Shift+E the exit prompt.
      {"log-out", {"system-keys", "task-manager"}},
  };
  return table;
}

ScanReport ScanMacro(const std::vector<UnifiedEvent>& events) {
  const KeySequence keys = BuildKeySequence(events);
  std::map<std::string, ScanMatch> found;
  for (const Scenario& sc : Scenarios()) {
    const SeqResult r = sc.match(keys);
    if (r.matched)
      found.emplace(sc.id, ScanMatch{sc.id, sc.severity, sc.description, sc.title, r.atSec});
  }
  for (const auto& [id, hidden] : Suppressions()) {
    if (found.count(id) == 0) continue;
    for (const std::string& h : hidden) found.erase(h);
  }

  ScanReport report;
  for (auto& [id, m] : found) report.matches.push_back(std::move(m));
  std::stable_sort(report.matches.begin(), report.matches.end(),
                   [](const ScanMatch& a, const ScanMatch& b) {
                     if (a.severity == b.severity) return a.atSec < b.atSec;
                     return a.severity == "DANGER";
                   });
  report.level = "none";
  if (!report.matches.empty()) report.level = "caution";
  for (const ScanMatch& m : report.matches) {
    if (m.severity == "DANGER") report.level = "danger";
  }
  return report;
}

namespace {

// printf's %g with precision 6, but independent of the C locale's decimal separator.
std::string FormatG6(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string ReportJson(const ScanReport& report) {
  std::string out = "{\"level\":\"" + report.level + "\",\"matches\":[";
  bool first = true;
  for (const ScanMatch& m : report.matches) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":\"" + m.id + "\",\"severity\":\"" + m.severity +
           "\",\"atSec\":" + FormatG6(m.atSec) + '}';
  }
  out += "]}";
  return out;
}

}  // namespace MacroScan
