// Finding and raising the running main window across processes (EWMH).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_windows.h"

namespace pw::platform {
namespace {

void SendToRoot(Display* d, Window w, const char* message, long a0, long a1) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, message, False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = a0;
  ev.xclient.data.l[1] = a1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
}

// A window manager that follows EWMH announces itself on the root window.
bool HasWindowManager(Display* d) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1;
  if (data) XFree(data);
  return found;
}

// A CARDINAL property, or -1.
long CardinalOf(Display* d, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    value = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return value;
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

}  // namespace

namespace x11 {

bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) {
  // A quiet connection: the window may be minimised, on another workspace or closing while we
  // look at it, and an X error about it must not end this process (it exits 0 either way).
  DisplayPtr d = OpenDisplay();
  if (!d) return false;
  for (Window w : x11::TopLevelWindows(d.get())) {
    if (!matches(x11::WindowTitle(d.get(), w))) continue;
    // Mapping restores a minimised window (the window manager takes it out of its icon state);
    // the activation message then brings it forward and, when it is on another workspace,
    // switches there. Source 2: asked for by the user, honoured without focus stealing rules.
    // Some window managers (Openbox) activate a window on another workspace without going
    // there, so the switch is asked for first, as a pager does; 0xFFFFFFFF means every one.
    const long desktop = CardinalOf(d.get(), w, "_NET_WM_DESKTOP");
    const long current = CardinalOf(d.get(), DefaultRootWindow(d.get()), "_NET_CURRENT_DESKTOP");
    if (desktop >= 0 && desktop != 0xFFFFFFFFL && current >= 0 && desktop != current) {
      SendToRoot(d.get(), DefaultRootWindow(d.get()), "_NET_CURRENT_DESKTOP", desktop, CurrentTime);
    }
    XMapRaised(d.get(), w);
    SendToRoot(d.get(), w, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    XSync(d.get(), False);
    if (!HasWindowManager(d.get())) {
      // Nobody else gives the focus; only a window that is shown can take it.
      for (int i = 0; i < 50 && !Viewable(d.get(), w); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (Viewable(d.get(), w)) XSetInputFocus(d.get(), w, RevertToParent, CurrentTime);
      XSync(d.get(), False);
    }
    return true;
  }
  return false;
}

}  // namespace x11
}  // namespace pw::platform
