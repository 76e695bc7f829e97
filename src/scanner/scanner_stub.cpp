#include "scanner/scanner.h"

namespace MacroScan {
ScanReport ScanMacro(const std::vector<pw::UnifiedEvent>&) { return {}; }
std::string ReportJson(const ScanReport&) { return "{}"; }
}  // namespace MacroScan
