// Owned X display connections for the X11 backend.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace pw::platform::x11 {

void RegisterQuietDisplay(Display* d);
void UnregisterQuietDisplay(Display* d);

struct DisplayCloser {
  void operator()(Display* d) const {
    if (!d) return;
    UnregisterQuietDisplay(d);
    XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens $DISPLAY as a quiet connection (below); null when there is none.
inline DisplayPtr OpenDisplay() {
  Display* d = XOpenDisplay(nullptr);
  RegisterQuietDisplay(d);
  return DisplayPtr(d);
}

}  // namespace pw::platform::x11

namespace pw::platform::x11 {

// X errors on the backend's own connections are expected (a window closes while we read its
// properties, a key another client holds) and must not end the process, which is what Xlib's
// default handler does. Errors on other connections (GTK's) go to the handler that was
// installed before. Register a connection right after opening it; unregister before closing.
void RegisterQuietDisplay(Display* d);
void UnregisterQuietDisplay(Display* d);

}  // namespace pw::platform::x11

namespace pw::platform::x11 {

// Losing the X server is fatal for every connection of the process; Xlib would end it at once
// (exit from whichever thread noticed, with the other threads still running). Instead the
// crash-time hook (the session save) runs once, then the process exits with status 1. Xlib has
// one such handler per process and GDK installs its own when it opens its display, so call this
// after GTK is initialised.
void InstallDisplayLossHandler();

}  // namespace pw::platform::x11
