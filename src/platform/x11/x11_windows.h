// Reading other clients' top-level windows: the list and their titles. Shared by the
// second-instance hand-over and the panel drag, which both find the main window by its title.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace pw::platform::x11 {

// Client windows: the window manager's _NET_CLIENT_LIST, else the root's children (no window
// manager).
std::vector<Window> TopLevelWindows(Display* d);

// _NET_WM_NAME (UTF-8), else WM_NAME; empty when the window has neither or is gone.
std::string WindowTitle(Display* d, Window w);

}  // namespace pw::platform::x11
