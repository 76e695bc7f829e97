// Interactive mode: the first instance's start-up, message loop and shutdown, and the second
// instance's hand-over to the running window.
#pragma once

#include <string>

#include "bridge/bridge.h"  // kMainWindowTitle
#include "platform/desktop.h"

namespace pw {

// Also the name the Windows installer (installer/pulsewright.nsi) waits on: an update replaces
// the files only once the program that started it has let go of it.
constexpr const char kSingleInstanceName[] = "PulsewrightUI_SingleInstance";

// Runs on `desktop`, opened by the caller for this process; `desktopNotice` (when not empty) is
// told to the user once, on standard error and on the page. Returns the process exit code.
int RunInteractive(platform::Desktop& desktop, const std::string& desktopNotice);

}  // namespace pw
