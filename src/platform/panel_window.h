// What a detached panel's drag deals in: the pointer capture's handlers and another process's
// window (WindowServices in desktop.h hands them out).
//
// Threads: UI thread only (the thread that created the host).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/input.h"
#include "platform/window.h"

namespace pw::platform {

struct PointerCaptureHandlers {
  std::function<void(Point)> moved;  // every pointer motion, in screen pixels
  std::function<void()> released;    // the primary button went up
  std::function<void()> lost;        // another window or program took the pointer
};

// A top-level window of any process, found by its exact title.
class ForeignWindow {
 public:
  virtual ~ForeignWindow() = default;
  // Its rectangle now; nullopt once it is gone or unmapped.
  virtual std::optional<Rect> CurrentRect() = 0;
};

}  // namespace pw::platform
