// Input injection with XTest: every record becomes real input at once (executed and flushed in
// the same call), so the timing the tools compute is the timing other programs see.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/posix/fatal_hook.h"
#include "platform/input.h"
#include "platform/mutex.h"
#include "platform/x11/x11_backend.h"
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

// GTK's own default, used when no settings daemon publishes one.
constexpr std::uint32_t kDefaultDoubleClickMs = 400;

std::uint32_t ReadCard32(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                      std::uint32_t{p[2]} << 8 | p[3])
                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                      std::uint32_t{p[1]} << 8 | p[0]);
}

// "Net/DoubleClickTime" from the XSETTINGS the desktop's settings daemon publishes: the value
// GTK's gtk-double-click-time follows on X11. Read here rather than through GTK so that the
// injector does not initialise GTK before the window code has chosen its backend.
std::uint32_t ReadDoubleClickTime(Display* d) {
  if (!d) return kDefaultDoubleClickMs;
  const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
  const Window owner = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
  if (owner == None) return kDefaultDoubleClickMs;
  const Atom settingsAtom = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::uint32_t result = kDefaultDoubleClickMs;
  if (XGetWindowProperty(d, owner, settingsAtom, 0, 1 << 16, False, settingsAtom, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 8 && count >= 12) {
    const bool big = data[0] == MSBFirst;
    const std::uint32_t n = ReadCard32(data + 8, big);
    std::size_t pos = 12;
    auto pad4 = [](std::size_t v) { return (v + 3) & ~std::size_t{3}; };
    for (std::uint32_t i = 0; i < n && pos + 8 <= count; ++i) {
      const unsigned char kind = data[pos];
      const std::size_t nameLen = big ? (std::size_t{data[pos + 2]} << 8 | data[pos + 3])
                                      : (std::size_t{data[pos + 3]} << 8 | data[pos + 2]);
      const std::size_t nameAt = pos + 4;
      const std::size_t valueAt = nameAt + pad4(nameLen) + 4;  // after the serial
      if (valueAt > count) break;
      const std::string name(reinterpret_cast<const char*>(data + nameAt), nameLen);
      std::size_t next = 0;
      if (kind == 0) {  // integer
        if (valueAt + 4 > count) break;
        if (name == "Net/DoubleClickTime") {
          const auto ms = static_cast<std::int32_t>(ReadCard32(data + valueAt, big));
          if (ms > 0) result = static_cast<std::uint32_t>(ms);
        }
        next = valueAt + 4;
      } else if (kind == 1) {  // string
        if (valueAt + 4 > count) break;
        next = valueAt + 4 + pad4(ReadCard32(data + valueAt, big));
      } else if (kind == 2) {  // colour
        next = valueAt + 8;
      } else {
        break;
      }
      pos = next;
    }
  }
  if (data) XFree(data);
  return result;
}

class XTestInput;

// The injector the crash release lets go for; read in a signal handler, hence atomic.
std::atomic<XTestInput*> crashInput{nullptr};

class XTestInput final : public x11::Injector {
 public:
  explicit XTestInput(DisplayPtr display) : display_(std::move(display)) {
    if (display_) {
      int ev = 0, err = 0, major = 0, minor = 0;
      if (!XTestQueryExtension(display_.get(), &ev, &err, &major, &minor)) display_.reset();
    }
    keymap_.Load(display_.get());
    doubleClickMs_ = ReadDoubleClickTime(display_.get());
    // A connection of its own for the crash release: the crashing thread may hold mutex_, and
    // Xlib's state of display_ may be half written.
    if (display_) crashDisplay_ = x11::OpenDisplay();
    if (crashDisplay_) {
      crashInput = this;
      SetCrashRelease(&XTestInput::CrashRelease);
    }
  }

  ~XTestInput() override {
    XTestInput* self = this;
    if (crashInput.compare_exchange_strong(self, nullptr)) SetCrashRelease(nullptr);
  }

  void Send(const InputRecord& r) override {
    MutexLock lock(mutex_);
    Display* d = display_.get();
    if (!d) return;
    // The record already carries its keycode (ScanCodeOf follows the layout), so sending
    // needs no look at the keymap: one request and one flush.
    if (r.type == InputType::Keyboard) {
      const unsigned keycode = r.scanCode;
      if (keycode >= 8 && keycode < 256) {
        const bool press = (r.flags & kKeyUp) == 0;
        // Marked before a press goes out and cleared after a release has, so that a crash in
        // between releases one key too many rather than one too few.
        if (press) heldKeys_[keycode] = true;
        XTestFakeKeyEvent(d, keycode, press ? True : False, CurrentTime);
        if (!press) heldKeys_[keycode] = false;
      }
    } else {
      SendMouse(d, r);
    }
    XFlush(d);
  }

  Point CursorPos() override {
    MutexLock lock(mutex_);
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
    MutexLock lock(mutex_);
    Display* d = display_.get();
    if (!d) return {};
    // The root window spans every monitor, and absolute moves are made in its pixels.
    const int screen = DefaultScreen(d);
    return {DisplayWidth(d, screen), DisplayHeight(d, screen)};
  }

  std::uint16_t ScanCodeOf(std::uint32_t vk) override {
    if (vk >= 1 && vk <= 6 && vk != 3) return 0;
    {
      MutexLock lock(mutex_);
      RefreshKeymapIfChanged();
    }
    return static_cast<std::uint16_t>(keymap_.KeycodeOf(vk));
  }

  std::uint32_t DoubleClickTimeMs() override { return doubleClickMs_; }

  std::string LayoutName(std::uint32_t vk) override { return keymap_.NameOf(vk); }

  void ReleaseHeld() override {
    MutexLock lock(mutex_);
    Display* d = display_.get();
    if (!d) return;
    for (unsigned kc = 0; kc < heldKeys_.size(); ++kc) {
      if (heldKeys_[kc].exchange(false)) XTestFakeKeyEvent(d, kc, False, CurrentTime);
    }
    for (unsigned b = 0; b < heldButtons_.size(); ++b) {
      if (heldButtons_[b].exchange(false)) XTestFakeButtonEvent(d, b, False, CurrentTime);
    }
    XSync(d, False);
  }

 private:
  // Runs in a signal handler or the display-loss handler: atomics and the spare connection
  // only, no locks. XFlush rather than a round trip: the requests are on their way once
  // written, and a dead server must not be waited for.
  static void CrashRelease() {
    XTestInput* self = crashInput.load();
    if (!self || !self->crashDisplay_) return;
    Display* d = self->crashDisplay_.get();
    for (unsigned kc = 0; kc < self->heldKeys_.size(); ++kc) {
      if (self->heldKeys_[kc].load()) XTestFakeKeyEvent(d, kc, False, CurrentTime);
    }
    for (unsigned b = 0; b < self->heldButtons_.size(); ++b) {
      if (self->heldButtons_[b].load()) XTestFakeButtonEvent(d, b, False, CurrentTime);
    }
    XFlush(d);
  }

  // Called with mutex_ held. The keymap asked for layout-change events on this connection,
  // which reads nothing else, so it looks for them without blocking.
  void RefreshKeymapIfChanged() PW_REQUIRES(mutex_) {
    Display* d = display_.get();
    if (!d || XEventsQueued(d, QueuedAfterReading) == 0) return;
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      keymap_.HandleEvent(d, ev);
    }
  }

  void Button(Display* d, unsigned button, bool press) {
    // Wheel clicks (4 to 7) are pressed and released in the same call and never tracked.
    const bool track = button < heldButtons_.size() && (button < 4 || button > 7);
    if (track && press) heldButtons_[button] = true;
    XTestFakeButtonEvent(d, button, press ? True : False, CurrentTime);
    if (track && !press) heldButtons_[button] = false;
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

  void SendMouse(Display* d, const InputRecord& r) PW_REQUIRES(mutex_) {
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

  Mutex mutex_;
  DisplayPtr display_ PW_GUARDED_BY(mutex_);
  std::int32_t wheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
  std::int32_t hwheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
  x11::Keymap keymap_;      // has its own lock
  // What this injector holds down: X keycodes and button numbers. Written under mutex_, read
  // without it by the crash release.
  std::array<std::atomic<bool>, 256> heldKeys_{};
  std::array<std::atomic<bool>, 10> heldButtons_{};
  x11::DisplayPtr crashDisplay_;  // used by the crash release only; constant after construction
  std::uint32_t doubleClickMs_ = kDefaultDoubleClickMs;  // constant after construction
};

}  // namespace

std::unique_ptr<x11::Injector> x11::CreateInjector() {
  // Each connection of the backend is used under its owner's lock or by one thread only.
  return std::make_unique<XTestInput>(x11::OpenDisplay());
}

}  // namespace pw::platform
