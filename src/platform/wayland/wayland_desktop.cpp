#include "wayland_desktop.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "evdev_linux.h"
#include "kernel_mode.h"

namespace pw::platform::wayland {
namespace {

std::string_view Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

// The injector and the capture are asked for one after the other at start-up; kernel mode
// makes them as a pair (they share the followed pointer), so the second waits here.
struct PendingPair {
  std::mutex mutex;
  KernelInputPair pair;  // GUARDED_BY(mutex)
  bool made = false;     // GUARDED_BY(mutex)
};

PendingPair& Pending() {
  static PendingPair pending;
  return pending;
}

}  // namespace

bool WaylandSessionChosen() {
  const std::string_view choice = Env("PULSEWRIGHT_DESKTOP");
  if (choice == "wayland") return true;
  if (choice == "x11") return false;
  if (Env("WAYLAND_DISPLAY").empty()) return false;
  return Env("XDG_SESSION_TYPE") == "wayland" || Env("DISPLAY").empty();
}

InputMode ChosenInputMode() {
  static const InputMode mode = [] {
    if (!WaylandSessionChosen()) return InputMode::Off;
    if (KernelInputAccessible()) return InputMode::Kernel;
    return InputMode::Off;
  }();
  return mode;
}

const char* InputModeName(InputMode mode) {
  switch (mode) {
    case InputMode::Kernel: return "kernel";
    case InputMode::Protocol: return "protocol";
    case InputMode::Off: break;
  }
  return "none";
}

std::unique_ptr<Input> CreateWaylandInput() {
  if (ChosenInputMode() != InputMode::Kernel) return nullptr;
  PendingPair& p = Pending();
  std::lock_guard lock(p.mutex);
  if (!p.made) {
    p.pair = CreateKernelInput();
    p.made = true;
  }
  return std::move(p.pair.input);
}

std::unique_ptr<InputCapture> CreateWaylandCapture() {
  if (ChosenInputMode() != InputMode::Kernel) return nullptr;
  PendingPair& p = Pending();
  std::lock_guard lock(p.mutex);
  if (!p.made) {
    p.pair = CreateKernelInput();
    p.made = true;
  }
  return std::move(p.pair.capture);
}

}  // namespace pw::platform::wayland
