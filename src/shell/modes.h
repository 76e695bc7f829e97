// The command-line modes: each does one job, prints its verdict to standard output and
// returns the exit code.
#pragma once

#include <string>

#include "shell/command_line.h"

namespace pw {

int RunSelfTestMode(const std::string& vectorsPath);
int RunThemeMode(const std::string& path);
int RunMacroMode(const std::string& path);
int RunScanMode(const std::string& path);

// --toggle=TOOL, --stop, --status: asks the running instance over the panels' channel and
// prints "OK" (or the status object); exit 1 with a message on standard error when the tool
// is unknown or no instance answers.
int RunControlMode(ControlRequest request, const std::string& tool);

}  // namespace pw
