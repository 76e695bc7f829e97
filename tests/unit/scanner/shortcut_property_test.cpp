// The reasoned rule as a property: whatever a macro author dresses a shortcut, typed text and a
// submit key up with, the check rates the macro at least CAUTION, and the same text typed and
// submitted with no shortcut before it stays clean.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scanner/scanner.h"
#include "shortcut_macros.h"

namespace MacroScan {
namespace {

std::string Listing(const std::vector<pw::UnifiedEvent>& events) {
  std::string out;
  for (const pw::UnifiedEvent& e : events) {
    out += std::to_string(static_cast<int>(e.kind)) + "," + std::to_string(e.time) + "," +
           std::to_string(e.vk) + "," + std::to_string(e.down) + "\n";
  }
  return out;
}

TEST(ShortcutProperty, ShortcutTypedAndSubmittedIsAtLeastCautionAndTypingAloneIsNone) {
  std::mt19937 rng(28);
  auto pick = [&rng](unsigned n) { return n == 0 ? 0u : static_cast<unsigned>(rng() % n); };
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 5; ++round) {
    const test::ShortcutMacro m = test::MakeShortcutMacro(pick);
    const ScanReport with = ScanMacro(m.withShortcut);
    const ScanReport without = ScanMacro(m.typedOnly);
    if (with.level == "none" || without.level != "none") {
      ++failures;
      ADD_FAILURE() << "round " << round << ": " << ReportJson(with) << " / " << ReportJson(without)
                    << "\n"
                    << Listing(m.withShortcut) << "--\n"
                    << Listing(m.typedOnly);
    }
    // The scan one key at a time agrees with the plain form of every rule here too.
    EXPECT_EQ(ReportJson(with), ReportJson(ScanMacroPerScenario(m.withShortcut))) << round;
  }
}

}  // namespace
}  // namespace MacroScan
