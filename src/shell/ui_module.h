// Where main finds the window module (beside the executable) and its entry point, which takes
// main's own argc and argv and returns the exit code.
#pragma once

namespace pw {

inline constexpr const char kUiModuleName[] = "pulsewright-ui";  // platform::ModuleFileName
inline constexpr const char kUiModuleEntry[] = "PulsewrightUiMain";

}  // namespace pw

extern "C" int PulsewrightUiMain(int argc, char** argv);
