// Other processes' top-level windows through Xlib: the main window a panel is dragged onto.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_windows.h"

namespace pw::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::optional<Rect> RectOf(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

// Swallows the errors of requests on a window that vanished meanwhile.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class XForeignWindow final : public ForeignWindow {
 public:
  XForeignWindow(DisplayPtr d, Window w) : d_(std::move(d)), w_(w) {}
  std::optional<Rect> CurrentRect() override {
    auto previous = XSetErrorHandler(IgnoreXError);
    auto r = RectOf(d_.get(), w_);
    XSync(d_.get(), False);
    XSetErrorHandler(previous);
    return r;
  }

 private:
  DisplayPtr d_;
  Window w_;
};

}  // namespace

namespace x11 {

std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) {
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return nullptr;
  auto previous = XSetErrorHandler(IgnoreXError);
  Window found = 0;
  for (Window w : x11::TopLevelWindows(d.get())) {
    if (x11::WindowTitle(d.get(), w) == exactTitle && RectOf(d.get(), w)) {
      found = w;
      break;
    }
  }
  XSync(d.get(), False);
  XSetErrorHandler(previous);
  if (!found) return nullptr;
  return std::make_unique<XForeignWindow>(std::move(d), found);
}

}  // namespace x11
}  // namespace pw::platform
