// Where main finds the window module (beside the executable) and its entry point, which takes
// main's own argc and argv and returns the exit code.
#pragma once

namespace pw {

#ifdef _WIN32
inline constexpr const char kUiModuleFile[] = "pulsewright-ui.dll";
#else
inline constexpr const char kUiModuleFile[] = "pulsewright-ui.so";
#endif
inline constexpr const char kUiModuleEntry[] = "PulsewrightUiMain";

}  // namespace pw

extern "C" int PulsewrightUiMain(int argc, char** argv);
