#include <unistd.h>

#include <mutex>

#include "fatal_hook.h"
#include "x11_display.h"

namespace pw::platform::x11 {
namespace {

int OnDisplayLost(Display*) {
  // Every connection fails at once, so several threads may come here; the first saves and
  // exits, the others wait for that (Xlib would exit as soon as one of them returned).
  static std::mutex first;
  first.lock();
  RunFatalHook();
  _exit(1);
}

}  // namespace

void InstallDisplayLossHandler() { XSetIOErrorHandler(&OnDisplayLost); }

}  // namespace pw::platform::x11
