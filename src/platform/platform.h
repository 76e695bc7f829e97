// The operations the subsystems need of the system they run on.
//
// Every header included here declares one group of operations. The desktop half (desktop.h) is
// one object the shell opens at start; the rest (the system tier) is linked in. The Linux build
// implements the system tier in platform/posix, openssl and curl, and its desktops in
// platform/x11, gtk and wayland; platform/fake is the headless double for unit tests. Nothing
// outside src/platform includes a system header beyond the C++ standard library; no X11, GTK,
// WebKit, OpenSSL or curl type leaves its folder.
#pragma once

#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/input.h"
#include "platform/ipc.h"
#include "platform/keys.h"
#include "platform/page_script.h"
#include "platform/panel_window.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"
