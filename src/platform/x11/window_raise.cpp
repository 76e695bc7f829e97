// Finding and raising the running main window across processes (EWMH).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/x11/x11_windows.h"
#include "platform/x11/x11_backend.h"

namespace pw::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

}  // namespace

namespace x11 {

bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) {
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return false;
  for (Window w : x11::TopLevelWindows(d.get())) {
    if (!matches(x11::WindowTitle(d.get(), w))) continue;
    Window root = DefaultRootWindow(d.get());
    XMapRaised(d.get(), w);  // restores a minimised window
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d.get(), "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager-like source: honoured without focus stealing rules
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSetInputFocus(d.get(), w, RevertToParent, CurrentTime);
    XSync(d.get(), False);
    return true;
  }
  return false;
}

}  // namespace x11
}  // namespace pw::platform
