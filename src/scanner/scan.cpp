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

ScanReport ReportOf(const std::vector<SeqResult>& results) {
  const std::vector<Scenario>& catalogue = Scenarios();
  std::map<std::string, ScanMatch> found;
  for (std::size_t i = 0; i < catalogue.size() && i < results.size(); ++i) {
    const Scenario& sc = catalogue[i];
    if (results[i].matched)
      found.emplace(sc.id,
                    ScanMatch{sc.id, sc.severity, sc.description, sc.title, results[i].atSec});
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

ScanReport ScanMacroPerScenario(const std::vector<UnifiedEvent>& events) {
  const KeySequence keys = BuildKeySequence(events);
  std::vector<SeqResult> results;
  for (const Scenario& sc : Scenarios()) results.push_back(sc.match(keys));
  return ReportOf(results);
}

ScanReport ScanMacro(const std::vector<UnifiedEvent>& events) {
  KeyScan scan;
  for (const UnifiedEvent& e : events) scan.Event(e);
  return scan.Report();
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
