// Interactive mode: the first instance's start-up, message loop and shutdown, and the second
// instance's hand-over to the running window.
#pragma once

#include "bridge/bridge.h"  // kMainWindowTitle

namespace pw {

constexpr const char kSingleInstanceName[] = "PulsewrightUI_SingleInstance";

// Returns the process exit code.
int RunInteractive();

}  // namespace pw
