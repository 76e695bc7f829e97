// Input injection with XTest: every record becomes real input at once (executed and flushed in
// the same call), so the timing the tools compute is the timing other programs see.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <mutex>

#include "platform/input.h"
#include "platform/keys.h"
#include "x11_display.h"
#include "x11_keymap.h"

namespace pw::platform {
namespace {

using x11::DisplayPtr;

constexpr std::int32_t kWheelStep = 120;

// Unwound from the records' normalised 0..65536 form back to root pixels. The tools computed
// dx = x * 65536 / width with truncation; rounding the inverse recovers x exactly.
std::int32_t ToPixels(std::int32_t normalised, std::int32_t size) {
  if (size <= 0) return 0;
  const std::int64_t scaled = static_cast<std::int64_t>(normalised) * size;
  return static_cast<std::int32_t>((scaled + (scaled >= 0 ? 32768 : -32768)) / 65536);
}

// The double-click time of the desktop, read once: GTK's setting, which follows the desktop's
// XSETTINGS when a settings daemon runs.
std::uint32_t ReadDoubleClickTime() {
  gint ms = 400;
  if (gtk_init_check(nullptr, nullptr)) {
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
    }
  }
  return ms > 0 ? static_cast<std::uint32_t>(ms) : 400;
}

class XTestInput;

// The injector whose layout names KeyDisplayName shows. Guarded by activeMutex.
std::mutex activeMutex;
XTestInput* activeInput = nullptr;

class XTestInput final : public Input {
 public:
  explicit XTestInput(DisplayPtr display) : display_(std::move(display)) {
    if (display_) {
      int ev = 0, err = 0, major = 0, minor = 0;
      if (!XTestQueryExtension(display_.get(), &ev, &err, &major, &minor)) display_.reset();
    }
    keymap_.Load(display_.get());
    doubleClickMs_ = ReadDoubleClickTime();
    std::lock_guard lock(activeMutex);
    activeInput = this;
    SetKeyNameSource(&XTestInput::ActiveKeyName);
  }

  ~XTestInput() override {
    std::lock_guard lock(activeMutex);
    if (activeInput == this) {
      activeInput = nullptr;
      SetKeyNameSource(nullptr);
    }
  }

  void Send(const InputRecord& r) override {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    if (!d) return;
    // The record already carries its keycode (ScanCodeOf follows the layout), so sending
    // needs no look at the keymap: one request and one flush.
    if (r.type == InputType::Keyboard) {
      const unsigned keycode = r.scanCode;
      if (keycode >= 8 && keycode < 256) {
        XTestFakeKeyEvent(d, keycode, (r.flags & kKeyUp) ? False : True, CurrentTime);
      }
    } else {
      SendMouse(d, r);
    }
    XFlush(d);
  }

  Point CursorPos() override {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    if (!d) return {};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
      return {};
    }
    return {rx, ry};
  }

  ScreenSize PrimaryScreenSize() override {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    if (!d) return {};
    // The root window spans every monitor, and absolute moves are made in its pixels.
    const int screen = DefaultScreen(d);
    return {DisplayWidth(d, screen), DisplayHeight(d, screen)};
  }

  std::uint16_t ScanCodeOf(std::uint32_t vk) override {
    if (vk >= 1 && vk <= 6 && vk != 3) return 0;
    {
      std::lock_guard lock(mutex_);
      RefreshKeymapIfChanged();
    }
    return static_cast<std::uint16_t>(keymap_.KeycodeOf(vk));
  }

  std::uint32_t DoubleClickTimeMs() override { return doubleClickMs_; }

 private:
  static std::string ActiveKeyName(std::uint32_t vk) {
    std::lock_guard lock(activeMutex);
    return activeInput ? activeInput->keymap_.NameOf(vk) : std::string();
  }

  // Called with mutex_ held. The keymap asked for layout-change events on this connection,
  // which reads nothing else, so it looks for them without blocking.
  void RefreshKeymapIfChanged() {
    Display* d = display_.get();
    if (!d || XEventsQueued(d, QueuedAfterReading) == 0) return;
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      keymap_.HandleEvent(d, ev);
    }
  }

  void Button(Display* d, unsigned button, bool press) {
    XTestFakeButtonEvent(d, button, press ? True : False, CurrentTime);
  }

  void Wheel(Display* d, std::int32_t& remainder, std::int32_t delta, unsigned positiveButton,
             unsigned negativeButton) {
    remainder += delta;
    while (remainder >= kWheelStep) {
      Button(d, positiveButton, true);
      Button(d, positiveButton, false);
      remainder -= kWheelStep;
    }
    while (remainder <= -kWheelStep) {
      Button(d, negativeButton, true);
      Button(d, negativeButton, false);
      remainder += kWheelStep;
    }
  }

  void SendMouse(Display* d, const InputRecord& r) {
    if (r.flags & kMouseMove) {
      if (r.flags & kMouseAbsolute) {
        const int screen = DefaultScreen(d);
        XTestFakeMotionEvent(d, -1, ToPixels(r.dx, DisplayWidth(d, screen)),
                             ToPixels(r.dy, DisplayHeight(d, screen)), CurrentTime);
      } else if (r.dx != 0 || r.dy != 0) {
        XTestFakeRelativeMotionEvent(d, r.dx, r.dy, CurrentTime);
      }
    }
    const unsigned xButton = r.mouseData == 2 ? 9 : 8;
    if (r.flags & kMouseLeftDown) Button(d, 1, true);
    if (r.flags & kMouseLeftUp) Button(d, 1, false);
    if (r.flags & kMouseRightDown) Button(d, 3, true);
    if (r.flags & kMouseRightUp) Button(d, 3, false);
    if (r.flags & kMouseMiddleDown) Button(d, 2, true);
    if (r.flags & kMouseMiddleUp) Button(d, 2, false);
    if (r.flags & kMouseXDown) Button(d, xButton, true);
    if (r.flags & kMouseXUp) Button(d, xButton, false);
    const auto delta = static_cast<std::int32_t>(r.mouseData);
    if (r.flags & kMouseWheel) Wheel(d, wheelRemainder_, delta, 4, 5);
    if (r.flags & kMouseHWheel) Wheel(d, hwheelRemainder_, delta, 7, 6);
  }

  std::mutex mutex_;
  DisplayPtr display_;      // guarded by mutex_
  std::int32_t wheelRemainder_ = 0;   // guarded by mutex_
  std::int32_t hwheelRemainder_ = 0;  // guarded by mutex_
  x11::Keymap keymap_;      // has its own lock
  std::uint32_t doubleClickMs_ = 400;  // constant after construction
};

}  // namespace

std::unique_ptr<Input> CreateSystemInput() {
  // Each connection of the backend is used under its owner's lock or by one thread only.
  return std::make_unique<XTestInput>(x11::OpenDisplay());
}

}  // namespace pw::platform
