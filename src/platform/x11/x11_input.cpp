// Input injection with XTest: every record becomes real input at once (executed and flushed in
// the same call), so the timing the tools compute is the timing other programs see.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/mutex.h"
#include "platform/posix/fatal_hook.h"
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

// The keysyms of a UTF-8 text, one per character: Latin-1 characters have keysyms of the same
// value, every other character the Unicode keysym 0x01000000 + code point. Line breaks become
// Return, tabs Tab; other control characters and malformed bytes are passed over.
std::vector<KeySym> KeysymsOfText(const std::string& utf8) {
  std::vector<KeySym> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > utf8.size()) {
      ++i;
      continue;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(utf8[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (b & 0x3Fu);
    }
    if (!ok) {
      ++i;
      continue;
    }
    i += len;
    if (cp == '\n' || cp == '\r') {
      out.push_back(XK_Return);
    } else if (cp == '\t') {
      out.push_back(XK_Tab);
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp > 0x10FFFF) {
      continue;
    } else if (cp < 0x100) {
      out.push_back(cp);
    } else {
      out.push_back(0x01000000 | cp);
    }
  }
  return out;
}

// How long a borrowed keycode keeps its temporary keysym after its last use: a client looks the
// key up in the mapping it holds when it reads the event, so the entry must outlive the
// client's reading of it.
constexpr auto kBorrowedKeySettle = std::chrono::milliseconds(150);

struct XkbDescDeleter {
  void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, XkbAllComponentsMask, True); }
};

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

  // A character on a key of the active layout (the keyboard's current group) is typed by that
  // key, with Shift where the layout puts it on the shifted level. Any other character (no key,
  // or only behind AltGr, which depends on state this call does not control) borrows a keycode
  // without keysyms: it gets the character on both levels for the typing and is emptied again
  // afterwards; a key of one group types the same in every group. Caps Lock would turn the
  // case of every letter, so it is let go for the typing and locked again after it.
  bool TypeText(const std::string& utf8) override {
    MutexLock lock(mutex_);
    Display* d = display_.get();
    if (!d) return false;
    RefreshKeymapIfChanged();
    const std::vector<KeySym> syms = KeysymsOfText(utf8);
    if (syms.empty()) return true;
    int minKc = 0, maxKc = 0, perKc = 0;
    XDisplayKeycodes(d, &minKc, &maxKc);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &perKc);
    if (!map || perKc < 1) {
      if (map) XFree(map);
      return false;
    }
    auto at = [&](int kc, int col) { return map[(kc - minKc) * perKc + col]; };
    // What each key types in the active group, unshifted and shifted, as a client reading the
    // event works it out (the key types, the group wrapping of keys with fewer groups).
    XkbStateRec state{};
    const bool haveState = XkbGetState(d, XkbUseCoreKbd, &state) == Success;
    const std::unique_ptr<XkbDescRec, XkbDescDeleter> xkb(
        XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd));
    auto typed = [&](int kc, bool withShift) -> KeySym {
      if (!xkb || !haveState) return at(kc, withShift && perKc >= 2 ? 1 : 0);
      KeySym sym = NoSymbol;
      unsigned consumed = 0;
      const unsigned mods = XkbBuildCoreState(withShift ? ShiftMask : 0, state.group);
      if (!XkbTranslateKeyCode(xkb.get(), static_cast<KeyCode>(kc), mods, &consumed, &sym)) {
        return NoSymbol;
      }
      return sym;
    };
    const bool capsLocked = haveState && (state.locked_mods & LockMask) != 0;
    if (capsLocked) {
      XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
      XSync(d, False);
    }
    std::vector<int> spare;
    for (int kc = minKc; kc <= maxKc; ++kc) {
      bool empty = true;
      for (int col = 0; col < perKc && empty; ++col) empty = at(kc, col) == NoSymbol;
      if (empty) spare.push_back(kc);
    }
    const unsigned shift = XKeysymToKeycode(d, XK_Shift_L);
    std::vector<std::pair<int, KeySym>> borrowed;  // keycode, the keysym it holds now
    std::vector<KeySym> plainSyms, shiftedSyms;
    for (int kc = minKc; kc <= maxKc; ++kc) {
      plainSyms.push_back(typed(kc, false));
      shiftedSyms.push_back(shift != 0 ? typed(kc, true) : NoSymbol);
    }
    // The key of the layout that carries `sym` (with Shift: `withShift`), else 0.
    auto onLayout = [&](KeySym sym, bool& withShift) {
      withShift = false;
      for (int kc = minKc; kc <= maxKc; ++kc) {
        if (plainSyms[static_cast<std::size_t>(kc - minKc)] == sym) return kc;
      }
      for (int kc = minKc; kc <= maxKc; ++kc) {
        if (shiftedSyms[static_cast<std::size_t>(kc - minKc)] == sym) {
          withShift = true;
          return kc;
        }
      }
      return 0;
    };
    auto lent = [&](KeySym sym) {
      for (const auto& [kc, held] : borrowed) {
        if (held == sym) return kc;
      }
      return 0;
    };
    auto lend = [&](KeySym sym) {
      const int keycode = spare[borrowed.size()];
      std::vector<KeySym> entry(static_cast<std::size_t>(perKc), NoSymbol);
      entry[0] = sym;
      if (perKc >= 2) entry[1] = sym;
      XChangeKeyboardMapping(d, keycode, perKc, entry.data(), 1);
      borrowed.emplace_back(keycode, sym);
      return keycode;
    };
    // Every keycode the text needs is lent before its first key goes down, as far as there
    // are spare ones. A client that fetched the mapping after the typing began (after a Shift
    // or a key of the physical keyboard, say) may not hear of a loan made later in time to
    // read its key, and would take that character for nothing.
    for (const KeySym sym : syms) {
      bool shifted = false;
      if (borrowed.size() == spare.size()) break;
      if (onLayout(sym, shifted) == 0 && lent(sym) == 0) lend(sym);
    }
    XSync(d, False);
    for (const KeySym sym : syms) {
      bool shifted = false;
      int keycode = onLayout(sym, shifted);
      if (keycode == 0) keycode = lent(sym);
      if (keycode == 0) {
        // More characters without a key than spare keycodes: the loans go round.
        if (borrowed.size() == spare.size()) ReturnBorrowed(d, borrowed, perKc);
        if (spare.empty()) continue;  // no key can be lent: the character is passed over
        keycode = lend(sym);
        XSync(d, False);
      }
      if (shifted) PressKey(d, shift, true);
      PressKey(d, static_cast<unsigned>(keycode), true);
      PressKey(d, static_cast<unsigned>(keycode), false);
      if (shifted) PressKey(d, shift, false);
      XFlush(d);
    }
    ReturnBorrowed(d, borrowed, perKc);
    XFree(map);
    if (capsLocked) {
      // Done before returning: whoever looks at the keyboard next finds Caps Lock as it was.
      XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
      XSync(d, False);
    }
    return true;
  }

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

  void PressKey(Display* d, unsigned keycode, bool press) PW_REQUIRES(mutex_) {
    if (keycode < 8 || keycode >= heldKeys_.size()) return;
    if (press) heldKeys_[keycode] = true;
    XTestFakeKeyEvent(d, keycode, press ? True : False, CurrentTime);
    if (!press) heldKeys_[keycode] = false;
  }

  // Empties the borrowed keycodes again, once the clients had time to read what was typed.
  void ReturnBorrowed(Display* d, std::vector<std::pair<int, KeySym>>& borrowed, int perKc)
      PW_REQUIRES(mutex_) {
    if (borrowed.empty()) return;
    XSync(d, False);
    std::this_thread::sleep_for(kBorrowedKeySettle);
    const std::vector<KeySym> empty(static_cast<std::size_t>(perKc), NoSymbol);
    for (const auto& entry : borrowed) {
      XChangeKeyboardMapping(d, entry.first, perKc, const_cast<KeySym*>(empty.data()), 1);
    }
    XSync(d, False);
    borrowed.clear();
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
  x11::Keymap keymap_;  // has its own lock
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
