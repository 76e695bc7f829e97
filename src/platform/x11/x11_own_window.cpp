#include "x11_own_window.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "platform/system.h"

namespace pw::platform::x11 {
namespace {

long WindowPid(Display* d, Window w) {
  const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

// _NET_WM_PID of the top-level window or, under a window manager's frame, of the client
// inside it.
long PidOfClient(Display* d, Window w, int depth) {
  if (long pid = WindowPid(d, w); pid > 0) return pid;
  if (depth <= 0) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  long found = 0;
  for (unsigned i = count; i-- > 0 && found == 0;) found = PidOfClient(d, children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

bool IsOwnWindowAt(Display* d, Window root, Point p) {
  Window child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(d, root, root, p.x, p.y, &x, &y, &child) || child == 0) {
    return false;
  }
  const long pid = PidOfClient(d, child, 3);
  if (pid <= 0) return false;
  if (pid == static_cast<long>(getpid())) return true;
  const std::string own = ExecutablePath();
  return !own.empty() && own == ExecutablePathOfProcess(static_cast<int>(pid));
}

}  // namespace pw::platform::x11
