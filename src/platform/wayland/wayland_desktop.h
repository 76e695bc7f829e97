// Whether this run is on a Wayland desktop, and the Wayland backend's input for it.
//
// PULSEWRIGHT_DESKTOP=x11 or =wayland decides; otherwise a session whose XDG_SESSION_TYPE is
// "wayland" (or that has WAYLAND_DISPLAY and no DISPLAY) is a Wayland one. There kernel mode
// runs when the event nodes and uinput are accessible; otherwise the compositor's own
// protocols are used where it offers them. Where neither works the X11 backend stays, which
// reaches XWayland windows only.
#pragma once

#include <memory>
#include <string>

#include "platform/capture.h"
#include "platform/input.h"

namespace pw::platform::wayland {

enum class InputMode { Off, Kernel, Protocol };

bool WaylandSessionChosen();
// The mode this run uses, decided once (the first call) and kept.
InputMode ChosenInputMode();
const char* InputModeName(InputMode mode);  // "none", "kernel", "protocol"

// Null when the X11 backend is to be used instead.
std::unique_ptr<Input> CreateWaylandInput();
std::unique_ptr<InputCapture> CreateWaylandCapture();

}  // namespace pw::platform::wayland
