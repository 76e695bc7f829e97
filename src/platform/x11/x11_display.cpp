#include "x11_display.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pw::platform::x11 {
namespace {

// Xlib has one error handler per process, so the set of quiet connections is process-wide too.
std::mutex quietMutex;
std::vector<Display*> quietDisplays;  // guarded by quietMutex
XErrorHandler previousHandler = nullptr;  // guarded by quietMutex
bool handlerInstalled = false;            // guarded by quietMutex

int OnXError(Display* d, XErrorEvent* e) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(quietMutex);
    if (std::find(quietDisplays.begin(), quietDisplays.end(), d) != quietDisplays.end()) return 0;
    previous = previousHandler;
  }
  return previous ? previous(d, e) : 0;
}

}  // namespace

void RegisterQuietDisplay(Display* d) {
  if (!d) return;
  std::lock_guard lock(quietMutex);
  if (!handlerInstalled) {
    previousHandler = XSetErrorHandler(&OnXError);
    handlerInstalled = true;
  }
  quietDisplays.push_back(d);
}

void UnregisterQuietDisplay(Display* d) {
  std::lock_guard lock(quietMutex);
  quietDisplays.erase(std::remove(quietDisplays.begin(), quietDisplays.end(), d),
                      quietDisplays.end());
}

}  // namespace pw::platform::x11
