// The observer of a Wayland mode that sees no input and grabs no hotkey (no sway to bind
// keys, no global shortcuts portal): its loop only waits for the end.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/capture.h"

namespace pw::platform::wayland {

class NoCapture final : public InputCapture {
 public:
  void Run(CaptureSink&) override {}
  void RequestGrabUpdate() override {}
  void RequestQuit() override {}
  std::vector<std::uint32_t> HotkeyConflicts() override { return {}; }
};

}  // namespace pw::platform::wayland
