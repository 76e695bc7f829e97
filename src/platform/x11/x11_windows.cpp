#include "platform/x11/x11_windows.h"

#include <X11/Xatom.h>

namespace pw::platform::x11 {
namespace {

// One property as bytes (format 8) or as longs (format 32); empty when absent.
std::vector<unsigned char> ReadProperty(Display* d, Window w, Atom prop, Atom type, int format) {
  Atom actualType;
  int actualFormat;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned char> out;
  if (XGetWindowProperty(d, w, prop, 0, 1 << 16, False, type, &actualType, &actualFormat, &count,
                         &after, &data) == Success &&
      data && actualFormat == format && count > 0) {
    const std::size_t unit = format == 32 ? sizeof(long) : 1;
    out.assign(data, data + count * unit);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::vector<Window> TopLevelWindows(Display* d) {
  const Window root = DefaultRootWindow(d);
  std::vector<Window> out;
  const auto list = ReadProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32);
  const long* ids = reinterpret_cast<const long*>(list.data());
  for (std::size_t i = 0; i < list.size() / sizeof(long); ++i) {
    out.push_back(static_cast<Window>(ids[i]));
  }
  if (!out.empty()) return out;
  Window rootRet, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &rootRet, &parent, &children, &n) && children) {
    out.assign(children, children + n);
    XFree(children);
  }
  return out;
}

std::string WindowTitle(Display* d, Window w) {
  auto title = ReadProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False),
                            XInternAtom(d, "UTF8_STRING", False), 8);
  if (title.empty()) title = ReadProperty(d, w, XA_WM_NAME, XA_STRING, 8);
  return std::string(title.begin(), title.end());
}

}  // namespace pw::platform::x11
