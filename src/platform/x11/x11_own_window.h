// Whether the top-level window at a point belongs to this program: this process, or another
// process running the same executable (a detached panel). For the input thread's hooks.
#pragma once

#include <X11/Xlib.h>

#include "platform/input.h"

namespace pw::platform::x11 {

// Any failure answers false. `d` is used by the calling thread only.
bool IsOwnWindowAt(Display* d, Window root, Point p);

}  // namespace pw::platform::x11
