// The desktop backends linked into this build.
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/linux/x11_backend.h"

namespace pw::platform {

std::vector<DesktopKind> AvailableDesktops() { return {DesktopKind::X11}; }

std::unique_ptr<Desktop> OpenDesktop(DesktopKind) { return x11::OpenDesktop(); }

}  // namespace pw::platform
