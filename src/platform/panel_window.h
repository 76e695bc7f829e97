// Window operations a detached panel needs beyond the page host: a frameless window, placing and
// raising it, following the pointer during a drag, and the rectangle of another process's window.
//
// Threads: UI thread only (the thread that created the host).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window.h"

namespace pw::platform {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Takes the title bar, system buttons and sizing frame away from the host's window.
void MakeFrameless(WebView& view);

// The pointer in screen pixels; nullopt when unknown.
std::optional<Point> PointerPosition();

struct PointerCaptureHandlers {
  std::function<void(Point)> moved;  // every pointer motion, in screen pixels
  std::function<void()> released;    // the primary button went up
  std::function<void()> lost;        // another window or program took the pointer
};
// Sends the pointer's motion and the primary button's release to `handlers` until
// ReleasePointerCapture, whatever window the pointer is over. False when the pointer could not be
// taken. When the primary button is already up, `released` runs before this returns.
bool CapturePointer(WebView& view, PointerCaptureHandlers handlers);
void ReleasePointerCapture(WebView& view);

// A top-level window of any process, found by its exact title.
class ForeignWindow {
 public:
  virtual ~ForeignWindow() = default;
  // Its rectangle now; nullopt once it is gone or unmapped.
  virtual std::optional<Rect> CurrentRect() = 0;
};
std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle);

}  // namespace pw::platform
