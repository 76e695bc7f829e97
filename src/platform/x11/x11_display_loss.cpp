#include <unistd.h>

#include <mutex>

#include "platform/posix/fatal_hook.h"
#include "x11_display.h"

namespace pw::platform::x11 {
namespace {

int OnDisplayLost(Display*) {
  // Every connection fails at once, so several threads may come here; the first saves and
  // exits, the others wait for that (Xlib would exit as soon as one of them returned).
  // The crash release below usually finds its own connection lost as well and comes back
  // here: end at once then rather than wait for ourselves.
  thread_local bool inside = false;
  if (inside) _exit(1);
  inside = true;
  static std::mutex first;
  first.lock();
  // The save first: with the server gone there is nothing to release, and when only our
  // connections were cut the release still reaches it afterwards.
  RunFatalHook();
  RunCrashRelease();
  _exit(1);
}

}  // namespace

void InstallDisplayLossHandler() { XSetIOErrorHandler(&OnDisplayLost); }

}  // namespace pw::platform::x11
