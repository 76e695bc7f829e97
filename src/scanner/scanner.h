// MacroScan: recognises dangerous key sequences in a recording. Pure functions over the events;
// thread-safe; the fixed tables are built once on first use.
#pragma once

#include <string>
#include <vector>

#include "engine/unified_event.h"

namespace MacroScan {

struct ScanReport {
  std::string level = "clean";
};

ScanReport ScanMacro(const std::vector<pw::UnifiedEvent>& events);
std::string ReportJson(const ScanReport& report);

}  // namespace MacroScan
