// The crash-time hook: an unhandled structured exception (access violation, illegal
// instruction, ...) and abort() run it once, then the process dies as it would have.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/system.h"

namespace pw::platform {
namespace {

std::atomic<void (*)()> fatalHook{nullptr};

void RunHookOnce() {
  // Once only: a second fault inside the hook must not recurse.
  if (auto hook = fatalHook.exchange(nullptr)) hook();
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  RunHookOnce();
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int sig) {
  RunHookOnce();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void InstallFatalSignalHandler(void (*onFatal)()) {
  fatalHook = onFatal;
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
}

}  // namespace pw::platform
