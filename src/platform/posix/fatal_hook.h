// The crash-time hook given to InstallFatalSignalHandler, for the other fatal ends the backend
// itself detects (the X display lost).
#pragma once

namespace pw::platform {

// Runs the hook if one is installed and has not run yet; later calls do nothing.
void RunFatalHook();

// The backend's own last act before a crash or the loss of the display: the injector lets go
// of the keys and buttons it holds. Called from a signal handler, so `release` may only touch
// lock-free state and a connection nothing else uses. Null clears it.
void SetCrashRelease(void (*release)());
// Runs the crash release once, if one is set.
void RunCrashRelease();

}  // namespace pw::platform
