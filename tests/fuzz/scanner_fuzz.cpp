// The macro scanner and its report, checked against the rule-by-rule scan. Inputs starting
// with '#' are packed events, three bytes each (kind and time step, key code, press flag), which
// reach key patterns far faster than text; inputs starting with '!' are the choices of a
// generated shortcut, typed text and submit key (the unit tests' property: at least CAUTION,
// and none for the text alone); anything else is read as macro event lines, the way the scan
// mode reads a file.
#include <algorithm>

#include "../unit/scanner/shortcut_macros.h"
#include "fuzz_support.h"
#include "persistence/macro_file.h"
#include "scanner/scanner.h"

namespace {

std::vector<pw::UnifiedEvent> Packed(const std::uint8_t* data, std::size_t size) {
  std::vector<pw::UnifiedEvent> events;
  double time = 0;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    pw::UnifiedEvent e;
    const std::uint8_t head = data[i];
    // Mostly keys: the scanner judges key presses (and tool switches) only.
    e.kind = (head & 7) < 6 ? pw::EventKind::Key : static_cast<pw::EventKind>(head % 6);
    time += (head >> 3) * 0.05;
    e.time = time;
    e.vk = data[i + 1];
    e.down = data[i + 2] & 1;
    // Tool switches name one of the two tools.
    if (e.kind == pw::EventKind::ToolToggle) e.vk = 1 + data[i + 1] % 2u;
    events.push_back(e);
  }
  return events;
}

std::vector<pw::UnifiedEvent> Lines(std::string_view text) {
  std::vector<pw::UnifiedEvent> events;
  while (!text.empty()) {
    const std::string_view line = pw::fuzz::TakeLine(text);
    pw::UnifiedEvent e;
    if (pw::ParseEventLine(line, e)) events.push_back(e);
  }
  return events;
}

}  // namespace

// The generated macro pair, its choices taken from the bytes (0 once they run out).
void ShortcutProperty(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto pick = [&](unsigned n) -> unsigned { return n == 0 || at >= size ? 0 : data[at++] % n; };
  const MacroScan::test::ShortcutMacro m = MacroScan::test::MakeShortcutMacro(pick);
  const MacroScan::ScanReport with = MacroScan::ScanMacro(m.withShortcut);
  PW_FUZZ_CHECK(with.level != "none");
  PW_FUZZ_CHECK(MacroScan::ScanMacro(m.typedOnly).level == "none");
  PW_FUZZ_CHECK(MacroScan::ReportJson(MacroScan::ScanMacroPerScenario(m.withShortcut)) ==
                MacroScan::ReportJson(with));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == '!') {
    ShortcutProperty(data + 1, size - 1);
    return 0;
  }
  const std::vector<pw::UnifiedEvent> events =
      size > 0 && data[0] == '#' ? Packed(data + 1, size - 1) : Lines(pw::fuzz::Text(data, size));
  const MacroScan::ScanReport report = MacroScan::ScanMacro(events);
  const std::string json = MacroScan::ReportJson(report);
  PW_FUZZ_CHECK(!json.empty() && json.front() == '{' && json.back() == '}');
  // The one-key-at-a-time scan and each rule run over the whole sequence agree.
  PW_FUZZ_CHECK(MacroScan::ReportJson(MacroScan::ScanMacroPerScenario(events)) == json);

  const bool anyDanger = std::any_of(report.matches.begin(), report.matches.end(),
                                     [](const auto& m) { return m.severity == "DANGER"; });
  if (report.matches.empty())
    PW_FUZZ_CHECK(report.level == "none");
  else
    PW_FUZZ_CHECK(report.level == (anyDanger ? "danger" : "caution"));
  // DANGER first.
  bool seenCaution = false;
  for (const auto& m : report.matches) {
    if (m.severity == "CAUTION")
      seenCaution = true;
    else
      PW_FUZZ_CHECK(!seenCaution);
  }
  return 0;
}
