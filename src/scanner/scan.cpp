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

namespace {

ScanMatch MatchOf(const std::string& id, const std::string& severity, const std::string& title,
                  const std::string& description, const SeqResult& r) {
  return ScanMatch{id, r.raised ? std::string("DANGER") : severity, description, title, r.atSec};
}

int Rank(const std::string& severity) { return severity == "DANGER" ? 2 : 1; }

}  // namespace

ScanReport ReportOf(const Verdicts& v) {
  const std::vector<Scenario>& catalogue = Scenarios();
  const std::vector<Scenario>& reasoned = ReasonedScenarios();
  const auto verdict = [&v](std::size_t i) -> SeqResult {
    const SeqResult family = i < v.byFamily.size() ? v.byFamily[i] : SeqResult{};
    const SeqResult perKey = i < v.perKey.size() ? v.perKey[i] : SeqResult{};
    // A graded finding is as severe as the more severe of the two readings makes it.
    if (family.matched && !(perKey.raised && !family.raised)) return family;
    return perKey;
  };

  // The catalogue's findings over the keys read by family, less those it hides itself: what
  // stored reports hold. Nothing found by the strict reading hides any of these.
  std::map<std::string, bool> kept;
  for (std::size_t i = 0; i < catalogue.size() && i < v.byFamily.size(); ++i) {
    if (v.byFamily[i].matched) kept[catalogue[i].id] = true;
  }
  for (const auto& [id, hidden] : Suppressions()) {
    if (kept.count(id) == 0) continue;
    for (const std::string& h : hidden) {
      const auto it = kept.find(h);
      if (it != kept.end()) it->second = false;
    }
  }

  std::map<std::string, ScanMatch> found;
  for (std::size_t i = 0; i < catalogue.size() + reasoned.size(); ++i) {
    const Scenario& sc = i < catalogue.size() ? catalogue[i] : reasoned[i - catalogue.size()];
    const SeqResult r = verdict(i);
    if (r.matched) found.emplace(sc.id, MatchOf(sc.id, sc.severity, sc.title, sc.description, r));
  }
  const std::vector<ToolStart>& tools = ToolStarts();
  for (std::size_t i = 0; i < tools.size() && i < v.tools.size(); ++i) {
    const ToolStart& t = tools[i];
    if (v.tools[i].matched)
      found.emplace(t.id, MatchOf(t.id, t.severity, t.title, t.description, v.tools[i]));
  }
  for (const auto& [id, hidden] : Suppressions()) {
    if (found.count(id) == 0) continue;
    for (const std::string& h : hidden) {
      const auto it = kept.find(h);
      if (it == kept.end() || !it->second) found.erase(h);
    }
  }
  for (const Scenario& sc : reasoned) {
    const auto it = found.find(sc.id);
    if (it == found.end()) continue;
    for (const std::string& c : sc.coveredBy) {
      const auto by = found.find(c);
      if (by != found.end() && Rank(by->second.severity) >= Rank(it->second.severity)) {
        found.erase(it);
        break;
      }
    }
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

Verdicts PlainVerdicts(const std::vector<UnifiedEvent>& events) {
  const KeySequence byFamily = BuildKeySequence(events, KeyReading::ByFamily);
  const KeySequence perKey = BuildKeySequence(events, KeyReading::PerKey);
  Verdicts v;
  for (const auto* list : {&Scenarios(), &ReasonedScenarios()}) {
    for (const Scenario& sc : *list) {
      v.byFamily.push_back(sc.match(byFamily));
      v.perKey.push_back(RunRule(sc.rule, perKey, kWindowAppearSec));
    }
  }
  for (const ToolStart& t : ToolStarts()) {
    SeqResult first;
    for (const UnifiedEvent& e : events) {
      if (e.kind == pw::EventKind::ToolToggle && e.vk == t.tool && e.down != 0) {
        first = {true, e.time};
        break;
      }
    }
    v.tools.push_back(first);
  }
  return v;
}

ScanReport ScanMacroPerScenario(const std::vector<UnifiedEvent>& events) {
  return ReportOf(PlainVerdicts(events));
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
