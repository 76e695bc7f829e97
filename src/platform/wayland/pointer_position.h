// Where the pointer is, as far as kernel input can tell. A Wayland client cannot ask the
// compositor where the pointer is, so the backend follows it itself: absolute moves it injects
// set it, relative motion of the physical mice moves it, and the screen's bounds clamp it.
// Safe from any thread.
#pragma once

#include <algorithm>
#include <mutex>

#include "platform/input.h"

namespace pw::platform::wayland {

class PointerPosition {
 public:
  void SetBounds(ScreenSize size) {
    std::lock_guard lock(mutex_);
    bounds_ = size;
    Clamp();
  }
  ScreenSize Bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
  }
  void MoveTo(Point p) {
    std::lock_guard lock(mutex_);
    at_ = p;
    Clamp();
  }
  void MoveBy(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    at_.x += dx;
    at_.y += dy;
    Clamp();
  }
  Point Get() const {
    std::lock_guard lock(mutex_);
    return at_;
  }

 private:
  // Called with mutex_ held. Without known bounds the position is only kept non-negative.
  void Clamp() {
    at_.x = std::max(at_.x, 0);
    at_.y = std::max(at_.y, 0);
    if (bounds_.width > 0) at_.x = std::min(at_.x, bounds_.width - 1);
    if (bounds_.height > 0) at_.y = std::min(at_.y, bounds_.height - 1);
  }

  mutable std::mutex mutex_;
  ScreenSize bounds_;  // GUARDED_BY(mutex_)
  Point at_;           // GUARDED_BY(mutex_)
};

}  // namespace pw::platform::wayland
