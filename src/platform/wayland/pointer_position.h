// Where the pointer is, as far as kernel input can tell. A Wayland client cannot ask the
// compositor where the pointer is, so the backend follows it itself: absolute moves it injects
// set it, relative motion of the physical mice moves it, and the screen's bounds clamp it.
// Safe from any thread.
#pragma once

#include <algorithm>

#include "platform/input.h"
#include "platform/mutex.h"

namespace pw::platform::wayland {

class PointerPosition {
 public:
  void SetBounds(ScreenSize size) {
    MutexLock lock(mutex_);
    bounds_ = size;
    Clamp();
  }
  ScreenSize Bounds() const {
    MutexLock lock(mutex_);
    return bounds_;
  }
  void MoveTo(Point p) {
    MutexLock lock(mutex_);
    at_ = p;
    Clamp();
  }
  void MoveBy(std::int32_t dx, std::int32_t dy) {
    MutexLock lock(mutex_);
    at_.x += dx;
    at_.y += dy;
    Clamp();
  }
  Point Get() const {
    MutexLock lock(mutex_);
    return at_;
  }

 private:
  // Without known bounds the position is only kept non-negative.
  void Clamp() PW_REQUIRES(mutex_) {
    at_.x = std::max(at_.x, 0);
    at_.y = std::max(at_.y, 0);
    if (bounds_.width > 0) at_.x = std::min(at_.x, bounds_.width - 1);
    if (bounds_.height > 0) at_.y = std::min(at_.y, bounds_.height - 1);
  }

  mutable Mutex mutex_;
  ScreenSize bounds_ PW_GUARDED_BY(mutex_);
  Point at_ PW_GUARDED_BY(mutex_);
};

}  // namespace pw::platform::wayland
