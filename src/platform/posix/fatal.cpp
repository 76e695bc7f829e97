#include <atomic>
#include <csignal>

#include "platform/posix/fatal_hook.h"
#include "platform/system.h"

namespace pw::platform {
namespace {

std::atomic<void (*)()> fatalHook{nullptr};
std::atomic<void (*)()> crashRelease{nullptr};

void OnFatalSignal(int sig) {
  // Keys and buttons first: the desktop is unusable while they stay down, and the save may
  // fault again.
  RunCrashRelease();
  RunFatalHook();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void RunFatalHook() {
  // Once only: a second fault inside the hook must not recurse.
  if (auto hook = fatalHook.exchange(nullptr)) hook();
}

void SetCrashRelease(void (*release)()) { crashRelease = release; }

void RunCrashRelease() {
  if (auto release = crashRelease.exchange(nullptr)) release();
}

void InstallFatalSignalHandler(void (*onFatal)()) {
  fatalHook = onFatal;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace pw::platform
