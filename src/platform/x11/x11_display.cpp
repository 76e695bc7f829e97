#include "x11_display.h"

#include <algorithm>
#include <vector>

#include "platform/mutex.h"

namespace pw::platform::x11 {
namespace {

// Xlib has one error handler per process, so the set of quiet connections is process-wide too.
Mutex quietMutex;
std::vector<Display*> quietDisplays PW_GUARDED_BY(quietMutex);
XErrorHandler previousHandler PW_GUARDED_BY(quietMutex) = nullptr;
bool handlerInstalled PW_GUARDED_BY(quietMutex) = false;

int OnXError(Display* d, XErrorEvent* e) {
  XErrorHandler previous = nullptr;
  {
    MutexLock lock(quietMutex);
    if (std::find(quietDisplays.begin(), quietDisplays.end(), d) != quietDisplays.end()) return 0;
    previous = previousHandler;
  }
  return previous ? previous(d, e) : 0;
}

}  // namespace

void RegisterQuietDisplay(Display* d) {
  if (!d) return;
  MutexLock lock(quietMutex);
  if (!handlerInstalled) {
    previousHandler = XSetErrorHandler(&OnXError);
    handlerInstalled = true;
  }
  quietDisplays.push_back(d);
}

void UnregisterQuietDisplay(Display* d) {
  MutexLock lock(quietMutex);
  quietDisplays.erase(std::remove(quietDisplays.begin(), quietDisplays.end(), d),
                      quietDisplays.end());
}

}  // namespace pw::platform::x11
