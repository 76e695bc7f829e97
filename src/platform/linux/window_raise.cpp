// Finding and raising the running main window across processes (EWMH).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/window.h"

namespace pw::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::vector<unsigned char> GetProperty(Display* d, Window w, Atom prop, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned char> out;
  if (XGetWindowProperty(d, w, prop, 0, 1 << 20, False, type, &actualType, &format, &count,
                         &after, &data) == Success &&
      data) {
    std::size_t bytes = count * (format == 32 ? sizeof(long) : format / 8);
    out.assign(data, data + bytes);
  }
  if (data) XFree(data);
  return out;
}

std::string TitleOf(Display* d, Window w) {
  Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  auto v = GetProperty(d, w, netWmName, utf8);
  if (v.empty()) v = GetProperty(d, w, XA_WM_NAME, XA_STRING);
  return std::string(v.begin(), v.end());
}

// Top-level windows: the window manager's client list, else the root's children.
std::vector<Window> TopLevels(Display* d) {
  Window root = DefaultRootWindow(d);
  std::vector<Window> out;
  auto list = GetProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
  if (!list.empty()) {
    const long* ids = reinterpret_cast<const long*>(list.data());
    for (std::size_t i = 0; i < list.size() / sizeof(long); ++i) out.push_back(ids[i]);
    return out;
  }
  Window rootRet, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &rootRet, &parent, &children, &n) && children) {
    out.assign(children, children + n);
    XFree(children);
  }
  return out;
}

}  // namespace

bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) {
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return false;
  for (Window w : TopLevels(d.get())) {
    if (!matches(TitleOf(d.get(), w))) continue;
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

}  // namespace pw::platform
