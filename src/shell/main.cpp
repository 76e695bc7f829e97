#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/system.h"
#include "shell/command_line.h"
#include "shell/modes.h"
#include "shell/ui_module.h"

int main(int argc, char** argv) {
  pw::platform::RemoveUnsafeEnvironment();
  pw::platform::PrepareDesktopEnvironment();

  const std::vector<std::string> args = pw::platform::ProgramArguments(argc, argv);
  const pw::CommandLine cl = pw::ParseCommandLine(args);
  // Everything but the main window (and its panels) answers on the caller's console.
  if (cl.request != pw::CommandLineRequest::None || cl.mode != pw::CommandLineMode::None ||
      cl.control != pw::ControlRequest::None) {
    pw::platform::UseCallersConsole();
  }

  switch (cl.request) {
    case pw::CommandLineRequest::UsageError:
      if (!cl.usageSuggestion.empty()) {
        std::fprintf(stderr, "pulsewright: unknown option \"%s\"; did you mean %s?\n%s",
                     cl.usageOption.c_str(), cl.usageSuggestion.c_str(),
                     "Try 'pulsewright --help' for the options.\n");
      } else {
        std::fprintf(stderr, "pulsewright: %s needs its value after \"=\", as in %s=FILE\n%s",
                     cl.usageOption.c_str(), cl.usageOption.c_str(),
                     "Try 'pulsewright --help' for the options.\n");
      }
      return 2;
    case pw::CommandLineRequest::Help: std::fputs(pw::UsageText().c_str(), stdout); return 0;
    case pw::CommandLineRequest::Version:
      std::printf("Pulsewright %s (%s)\n", pw::build::kOwnVersion, pw::build::kTier);
      return 0;
    case pw::CommandLineRequest::None: break;
  }

  switch (cl.mode) {
    case pw::CommandLineMode::SelfTest: return pw::RunSelfTestMode(cl.modeValue);
    case pw::CommandLineMode::Theme: return pw::RunThemeMode(cl.modeValue);
    case pw::CommandLineMode::Macro: return pw::RunMacroMode(cl.modeValue);
    case pw::CommandLineMode::Scan: return pw::RunScanMode(cl.modeValue);
    case pw::CommandLineMode::None: break;
  }
  // Asking a running instance needs no desktop of its own.
  if (cl.control != pw::ControlRequest::None) return pw::RunControlMode(cl.control, cl.controlTool);

  // The window, the panels and the desktop's input live in a module of their own, loaded only
  // now: the modes above start without the toolkit, the web view and the display libraries.
  std::string error;
  const std::string module =
      pw::platform::ExecutableDir() + "/" + pw::platform::ModuleFileName(pw::kUiModuleName);
  if (const std::optional<int> code =
          pw::platform::RunModuleEntry(module, pw::kUiModuleEntry, argc, argv, error)) {
    return *code;
  }
  pw::platform::ReportStartFailure("Pulsewright: the window module could not be loaded: " + error);
  return 2;
}
