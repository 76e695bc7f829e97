// The crash-time hook given to InstallFatalSignalHandler, for the other fatal ends the backend
// itself detects (the X display lost).
#pragma once

namespace pw::platform {

// Runs the hook if one is installed and has not run yet; later calls do nothing.
void RunFatalHook();

}  // namespace pw::platform
