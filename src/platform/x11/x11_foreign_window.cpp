// Other processes' top-level windows through Xlib: the main window a panel is dragged onto.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_windows.h"
#include "x11_display.h"

namespace pw::platform {
namespace {

using x11::DisplayPtr;

std::optional<Rect> RectOf(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

class XForeignWindow final : public ForeignWindow {
 public:
  XForeignWindow(DisplayPtr d, Window w) : d_(std::move(d)), w_(w) {}
  std::optional<Rect> CurrentRect() override {
    // A window that vanished meanwhile only makes errors on this quiet connection.
    auto r = RectOf(d_.get(), w_);
    XSync(d_.get(), False);
    return r;
  }

 private:
  DisplayPtr d_;
  Window w_;
};

}  // namespace

namespace x11 {

std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) {
  // A quiet connection (x11_display.h) rather than a swap of the process's error handler,
  // which another thread's connection could find in the wrong state.
  DisplayPtr d = x11::OpenDisplay();
  if (!d) return nullptr;
  Window found = 0;
  for (Window w : x11::TopLevelWindows(d.get())) {
    if (x11::WindowTitle(d.get(), w) == exactTitle && RectOf(d.get(), w)) {
      found = w;
      break;
    }
  }
  XSync(d.get(), False);
  if (!found) return nullptr;
  return std::make_unique<XForeignWindow>(std::move(d), found);
}

}  // namespace x11
}  // namespace pw::platform
