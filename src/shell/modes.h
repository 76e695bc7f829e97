// The command-line modes: each does one job, prints its verdict to standard output and
// returns the exit code.
#pragma once

#include <string>

namespace pw {

int RunSelfTestMode(const std::string& vectorsPath);
int RunThemeMode(const std::string& path);
int RunMacroMode(const std::string& path);
int RunScanMode(const std::string& path);

}  // namespace pw
