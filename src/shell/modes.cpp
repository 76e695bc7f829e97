#include "shell/modes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "panels/panels.h"
#include "persistence/macro_file.h"
#include "persistence/persistence.h"
#include "platform/files.h"
#include "platform/process.h"
#include "scanner/scanner.h"
#include "shell/theme_store.h"
#include "theme/theme.h"
#include "updater/updater.h"

namespace pw {

int RunSelfTestMode(const std::string& vectorsPath) {
  std::string report;
  const bool passed = RunUpdateSelfTest(vectorsPath, report);
  std::printf("%s", report.c_str());
  std::printf(passed ? "SELFTEST-UPDATE: ALL PASS\n" : "SELFTEST-UPDATE: FAILURES ABOVE\n");
  return passed ? 0 : 1;
}

int RunThemeMode(const std::string& path) {
  ThemeInfo info;
  std::string error;
  int pieces = 0;
  bool hasFont = false;
  if (!ValidateThemeFile(path, info, &error, &pieces, &hasFont)) {
    std::printf("REJECT %s\n", error.c_str());
    return 1;
  }
  if (info.hasSkin) {
    std::printf("OK skin %d pieces%s\n", pieces, hasFont ? " +font" : "");
  } else {
    std::printf("OK colours\n");
  }
  return 0;
}

int RunMacroMode(const std::string& path) {
  // Counted as the file is read, as the scan reads it: no list of events is built.
  std::uint64_t events = 0;
  MacroLineFaults faults;
  const std::string error = CountMacroFileEvents(
      path, events, faults, /*acceptPipes=*/true,
      static_cast<unsigned>(std::clamp(platform::UsableProcessorCount(), 1, 4)));
  if (!error.empty()) {
    std::printf("REJECT %s\n", error.c_str());
    return 1;
  }
  std::printf("OK %llu events\n", static_cast<unsigned long long>(events));
  if (faults.count > 0) {
    std::fprintf(stderr, "%s\n", MacroLineFaultsText(faults).c_str());
  }
  return 0;
}

namespace {

// The keys and tool switches of the file go to the scan as they are read: no list of events
// is built.
struct ScanSink final : MacroKeySink {
  void Key(const UnifiedEvent& event) override { scan.Event(event); }
  void ToolSwitch(const UnifiedEvent& event) override { scan.Event(event); }
  MacroScan::KeyScan scan;
};

}  // namespace

int RunScanMode(const std::string& path) {
  // The file is read in pieces straight into the scan: a recording of a million events is
  // looked at once, in the memory of a few pieces, and no list of its events is built. The
  // lines of each piece are parsed on up to four threads, no more than the processors this
  // process may run on; the scan takes their keys in order.
  ScanSink sink;
  const std::string error = ReadMacroFileKeys(
      path, sink, static_cast<unsigned>(std::clamp(platform::UsableProcessorCount(), 1, 4)),
      /*acceptPipes=*/true);
  if (!error.empty()) {
    std::printf("REJECT %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", MacroScan::ReportJson(sink.scan.Report()).c_str());
  return 0;
}

int RunControlMode(ControlRequest request, const std::string& tool) {
  std::string message;
  switch (request) {
    case ControlRequest::Toggle: {
      bool known = false;
      for (const char* name : kControlTools) known = known || tool == name;
      if (!known) {
        std::fprintf(stderr,
                     "Unknown tool \"%s\": --toggle= takes auto, keyspam, record or play.\n",
                     tool.c_str());
        return 1;
      }
      message = "toggle|" + tool;
      break;
    }
    case ControlRequest::Stop: message = "stop|"; break;
    case ControlRequest::Status: message = "status|"; break;
    case ControlRequest::None: return 1;
  }
  constexpr std::int64_t kAnswerTimeoutNs = 5'000'000'000;
  const std::optional<std::string> answer = SendControlMessage(message, kAnswerTimeoutNs);
  if (!answer) {
    std::fprintf(stderr, "Pulsewright is not running (no instance answered).\n");
    return 1;
  }
  if (request == ControlRequest::Status) {
    std::printf("%s\n", answer->c_str());
    return 0;
  }
  if (*answer != "ok") {
    std::fprintf(stderr, "The running instance refused: %s\n", answer->c_str());
    return 1;
  }
  std::printf("OK\n");
  return 0;
}

}  // namespace pw
