#include "protocol_mode.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "evdev_keys.h"
#include "injected_records.h"
#include "no_capture.h"
#include "platform/mutex.h"
#include "pointer_position.h"
#include "virtual_protocols.h"
#include "wayland_outputs.h"

namespace pw::platform::wayland {
namespace {

// What one wheel notch scrolls, in the axis units compositors use for a mouse wheel.
constexpr double kAxisPerNotch = 15.0;

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* pointerManager = nullptr;
  wl_proxy* keyboardManager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  auto* g = static_cast<Globals*>(data);
  auto bind = [&](const wl_interface& i) {
    return static_cast<wl_proxy*>(wl_registry_bind(registry, name, &i, 1));
  };
  if (!g->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, protocol::kVirtualPointerManager.name) == 0) {
    g->pointerManager = bind(protocol::kVirtualPointerManager);
  } else if (std::strcmp(interface, protocol::kVirtualKeyboardManager.name) == 0) {
    g->keyboardManager = bind(protocol::kVirtualKeyboardManager);
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// The compositor gets our keymap: the evdev rules with the layout the environment names (as
// XKB_DEFAULT_LAYOUT and the like), US otherwise.
std::string KeymapText() {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!ctx) return {};
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  std::string text;
  if (keymap) {
    if (char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
      text = s;
      std::free(s);
    }
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(ctx);
  return text;
}

class ProtocolInjector final : public Input {
 public:
  explicit ProtocolInjector(std::shared_ptr<PointerPosition> pointer)
      : pointer_(std::move(pointer)), start_(std::chrono::steady_clock::now()) {
    const ScreenSize size = QueryOutputSize();
    pointer_->SetBounds(size);
    pointer_->MoveTo({size.width / 2, size.height / 2});
    display_ = wl_display_connect(nullptr);
    if (!display_) return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, &globals_);
    wl_display_roundtrip(display_);
    if (globals_.seat && globals_.pointerManager) {
      pointer_proxy_ =
          wl_proxy_marshal_flags(globals_.pointerManager, protocol::kCreateVirtualPointer,
                                 &protocol::kVirtualPointer, 1, 0, globals_.seat, nullptr);
    }
    if (globals_.seat && globals_.keyboardManager) {
      keyboard_ = wl_proxy_marshal_flags(globals_.keyboardManager, protocol::kCreateVirtualKeyboard,
                                         &protocol::kVirtualKeyboard, 1, 0, globals_.seat, nullptr);
      if (keyboard_) UploadKeymap();
    }
    wl_display_roundtrip(display_);
  }

  ~ProtocolInjector() override {
    ReleaseHeld();
    MutexLock lock(mutex_);
    if (!display_) return;
    if (pointer_proxy_) {
      wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerDestroy, nullptr, 1,
                             WL_MARSHAL_FLAG_DESTROY);
    }
    if (keyboard_) {
      wl_proxy_marshal_flags(keyboard_, protocol::kKeyboardDestroy, nullptr, 1,
                             WL_MARSHAL_FLAG_DESTROY);
    }
    for (wl_proxy* p : {globals_.pointerManager, globals_.keyboardManager}) {
      if (p) wl_proxy_destroy(p);
    }
    if (globals_.seat) wl_seat_destroy(globals_.seat);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
    if (xkbState_) xkb_state_unref(xkbState_);
    if (xkbKeymap_) xkb_keymap_unref(xkbKeymap_);
    if (xkbContext_) xkb_context_unref(xkbContext_);
  }

  void Send(const InputRecord& r) override {
    MutexLock lock(mutex_);
    if (!display_) return;
    if (r.type == InputType::Keyboard) {
      if (keyboard_ && r.scanCode != 0) Key(r.scanCode, !(r.flags & kKeyUp));
    } else if (pointer_proxy_) {
      SendMouse(r);
    }
    wl_display_flush(display_);
  }

  Point CursorPos() override { return pointer_->Get(); }
  ScreenSize PrimaryScreenSize() override { return pointer_->Bounds(); }
  std::uint16_t ScanCodeOf(std::uint32_t vk) override { return InjectedKeyCodeOf(vk); }
  std::uint32_t DoubleClickTimeMs() override { return 400; }

  void ReleaseHeld() override {
    MutexLock lock(mutex_);
    if (!display_) return;
    for (std::uint16_t code : std::set<std::uint16_t>(heldKeys_)) Key(code, false);
    for (std::uint16_t b : std::set<std::uint16_t>(heldButtons_)) Button(b, false);
    wl_display_flush(display_);
  }

  bool Usable() const { return pointer_proxy_ && keyboard_; }

 private:
  std::uint32_t Time() const {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
  }

  void UploadKeymap() {
    const std::string text = KeymapText();
    if (text.empty()) return;
    xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkbKeymap_ = xkb_keymap_new_from_string(xkbContext_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (xkbKeymap_) xkbState_ = xkb_state_new(xkbKeymap_);
    const int fd = memfd_create("pulsewright-keymap", MFD_CLOEXEC);
    if (fd < 0) return;
    const std::size_t size = text.size() + 1;
    if (write(fd, text.c_str(), size) == static_cast<ssize_t>(size)) {
      wl_proxy_marshal_flags(keyboard_, protocol::kKeyboardKeymap, nullptr, 1, 0,
                             WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                             static_cast<std::uint32_t>(size));
    }
    close(fd);
  }

  // The compositor takes the modifiers from us, not from the keys.
  void Key(std::uint16_t code, bool down) PW_REQUIRES(mutex_) {
    wl_proxy_marshal_flags(keyboard_, protocol::kKeyboardKey, nullptr, 1, 0, Time(),
                           std::uint32_t{code}, down ? 1u : 0u);
    if (down) {
      heldKeys_.insert(code);
    } else {
      heldKeys_.erase(code);
    }
    if (!xkbState_) return;
    xkb_state_update_key(xkbState_, code + 8u, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    wl_proxy_marshal_flags(keyboard_, protocol::kKeyboardModifiers, nullptr, 1, 0,
                           xkb_state_serialize_mods(xkbState_, XKB_STATE_MODS_DEPRESSED),
                           xkb_state_serialize_mods(xkbState_, XKB_STATE_MODS_LATCHED),
                           xkb_state_serialize_mods(xkbState_, XKB_STATE_MODS_LOCKED),
                           xkb_state_serialize_layout(xkbState_, XKB_STATE_LAYOUT_EFFECTIVE));
  }

  void Frame() PW_REQUIRES(mutex_) {
    wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerFrame, nullptr, 1, 0);
  }

  void Button(std::uint16_t code, bool down) PW_REQUIRES(mutex_) {
    wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerButton, nullptr, 1, 0, Time(),
                           std::uint32_t{code}, down ? 1u : 0u);
    Frame();
    if (down) {
      heldButtons_.insert(code);
    } else {
      heldButtons_.erase(code);
    }
  }

  void Wheel(std::int32_t notches, std::uint32_t axis, std::int32_t sign) PW_REQUIRES(mutex_) {
    if (notches == 0) return;
    const std::int32_t steps = sign * notches;
    wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerAxisSource, nullptr, 1, 0,
                           std::uint32_t{WL_POINTER_AXIS_SOURCE_WHEEL});
    wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerAxisDiscrete, nullptr, 1, 0, Time(),
                           axis, wl_fixed_from_double(steps * kAxisPerNotch), steps);
    Frame();
  }

  void SendMouse(const InputRecord& r) PW_REQUIRES(mutex_) {
    if (r.flags & kMouseMove) {
      const ScreenSize size = pointer_->Bounds();
      if ((r.flags & kMouseAbsolute) && size.width > 0 && size.height > 0) {
        const Point p{PixelOfNormalised(r.dx, size.width), PixelOfNormalised(r.dy, size.height)};
        pointer_->MoveTo(p);
        // Twice the extent and an odd position: the middle of the pixel.
        wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerMotionAbsolute, nullptr, 1, 0,
                               Time(), static_cast<std::uint32_t>(2 * p.x + 1),
                               static_cast<std::uint32_t>(2 * p.y + 1),
                               static_cast<std::uint32_t>(2 * size.width),
                               static_cast<std::uint32_t>(2 * size.height));
        Frame();
      } else if (!(r.flags & kMouseAbsolute) && (r.dx != 0 || r.dy != 0)) {
        pointer_->MoveBy(r.dx, r.dy);
        wl_proxy_marshal_flags(pointer_proxy_, protocol::kPointerMotion, nullptr, 1, 0, Time(),
                               wl_fixed_from_int(r.dx), wl_fixed_from_int(r.dy));
        Frame();
      }
    }
    for (const ButtonChange& c : ButtonChangesOf(r)) Button(c.code, c.down);
    // The records' wheel is positive away from the user; Wayland's vertical axis is positive
    // downwards, its horizontal one to the right as the records' is.
    const auto delta = static_cast<std::int32_t>(r.mouseData);
    if (r.flags & kMouseWheel) {
      Wheel(TakeWheelNotches(wheelRemainder_, delta), WL_POINTER_AXIS_VERTICAL_SCROLL, -1);
    }
    if (r.flags & kMouseHWheel) {
      Wheel(TakeWheelNotches(hwheelRemainder_, delta), WL_POINTER_AXIS_HORIZONTAL_SCROLL, 1);
    }
  }

  std::shared_ptr<PointerPosition> pointer_;
  const std::chrono::steady_clock::time_point start_;
  Mutex mutex_;
  // The connection and its objects, made by the constructor and constant after it; they are
  // used under mutex_ only (nothing else uses the connection).
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Globals globals_;
  wl_proxy* pointer_proxy_ = nullptr;
  wl_proxy* keyboard_ = nullptr;
  xkb_context* xkbContext_ = nullptr;
  xkb_keymap* xkbKeymap_ = nullptr;
  xkb_state* xkbState_ PW_PT_GUARDED_BY(mutex_) = nullptr;
  std::set<std::uint16_t> heldKeys_ PW_GUARDED_BY(mutex_);
  std::set<std::uint16_t> heldButtons_ PW_GUARDED_BY(mutex_);
  std::int32_t wheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
  std::int32_t hwheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
};

// --- sway's IPC ---

constexpr char kIpcMagic[] = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kBindingEvent = 0x80000005;
// The nop commands our bindings run: "nop pulsewright press 117".
constexpr char kNopPrefix[] = "nop pulsewright ";

std::string SwaySocketPath() {
  const char* p = std::getenv("SWAYSOCK");
  return p ? p : "";
}

int ConnectSway() {
  const std::string path = SwaySocketPath();
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool SendIpc(int fd, std::uint32_t type, const std::string& payload) {
  std::string message(kIpcMagic, 6);
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message += payload;
  return WriteAll(fd, message.data(), message.size());
}

// One whole message; false when the connection broke or the reply is not sway's.
bool ReadIpc(int fd, std::uint32_t& type, std::string& payload) {
  char header[14];
  if (!ReadAll(fd, header, sizeof header) || std::memcmp(header, kIpcMagic, 6) != 0) return false;
  std::uint32_t length = 0;
  std::memcpy(&length, header + 6, 4);
  std::memcpy(&type, header + 10, 4);
  if (length > (1u << 24)) return false;
  payload.assign(length, '\0');
  return ReadAll(fd, payload.data(), length);
}

// Runs a command and answers whether sway reports success for all of it.
bool RunSwayCommand(int fd, const std::string& command) {
  std::uint32_t type = 0;
  std::string reply;
  if (!SendIpc(fd, kRunCommand, command) || !ReadIpc(fd, type, reply)) return false;
  return reply.find("\"success\": false") == std::string::npos &&
         reply.find("\"success\":false") == std::string::npos;
}

// Hotkeys as sway key bindings whose nop commands come back as binding events.
class SwayHotkeys final : public InputCapture {
 public:
  SwayHotkeys() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~SwayHotkeys() override {
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  void Run(CaptureSink& sink) override {
    const int commands = ConnectSway();
    const int events = ConnectSway();
    std::uint32_t type = 0;
    std::string reply;
    if (commands < 0 || events < 0 || !SendIpc(events, kSubscribe, "[\"binding\"]") ||
        !ReadIpc(events, type, reply)) {
      if (commands >= 0) close(commands);
      if (events >= 0) close(events);
      return;
    }
    std::set<std::uint32_t> bound;
    while (!quit_.load()) {
      Rebind(commands, sink.WantedGrabs(), bound);
      // Sleeps until sway reports a binding (the grab set is looked at after every hotkey), a
      // change elsewhere is announced (RequestGrabUpdate) or the end.
      // (Without its descriptor the loop looks at the end now and then instead.)
      pollfd fds[] = {{wakeFd_, POLLIN, 0}, {events, POLLIN, 0}};
      if (poll(fds, 2, wakeFd_ >= 0 ? -1 : 50) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
      }
      if (quit_.load()) break;
      if (fds[1].revents & (POLLERR | POLLHUP)) break;
      if (!(fds[1].revents & POLLIN)) continue;
      if (!ReadIpc(events, type, reply)) break;
      if (type != kBindingEvent) continue;
      const std::size_t at = reply.find(kNopPrefix);
      if (at == std::string::npos) continue;
      const std::string rest = reply.substr(at + std::strlen(kNopPrefix));
      const bool press = rest.rfind("press ", 0) == 0;
      if (!press && rest.rfind("release ", 0) != 0) continue;
      const std::uint32_t vk =
          static_cast<std::uint32_t>(std::strtoul(rest.c_str() + (press ? 6 : 8), nullptr, 10));
      if (vk != 0) sink.OnKey(KeyHookEvent{vk, press, false});
    }
    Rebind(commands, GrabSet{}, bound);
    close(commands);
    close(events);
  }

  void RequestGrabUpdate() override { Wake(); }
  void RequestQuit() override {
    quit_ = true;
    Wake();
  }
  std::vector<std::uint32_t> HotkeyConflicts() override {
    MutexLock lock(conflictsMutex_);
    return conflicts_;
  }

 private:
  // Binds press and release of every wanted key sway can bind, and unbinds the rest. Buttons
  // and "every key" (a pending reassignment) cannot be bound this way and are left out.
  void Rebind(int fd, const GrabSet& wanted, std::set<std::uint32_t>& bound) {
    std::set<std::uint32_t> want;
    for (std::uint32_t vk : wanted.keys) {
      if (EvdevKeyOfVk(vk) != 0) want.insert(vk);
    }
    if (want == bound) return;
    std::vector<std::uint32_t> conflicts;
    for (std::uint32_t vk : bound) {
      if (want.count(vk)) continue;
      const std::string code = std::to_string(EvdevKeyOfVk(vk) + 8);
      RunSwayCommand(fd, "unbindcode --no-repeat " + code + "; unbindcode --release " + code);
    }
    for (std::uint32_t vk : want) {
      if (bound.count(vk)) continue;
      const std::string code = std::to_string(EvdevKeyOfVk(vk) + 8);
      const std::string id = std::to_string(vk);
      if (!RunSwayCommand(fd, "bindcode --no-repeat " + code + " " + kNopPrefix + "press " + id +
                                  "; bindcode --release " + code + " " + kNopPrefix + "release " +
                                  id)) {
        conflicts.push_back(vk);
      }
    }
    bound = want;
    MutexLock lock(conflictsMutex_);
    conflicts_ = conflicts;
  }

  void Wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
      ssize_t n = write(wakeFd_, &one, sizeof one);
  }

  int wakeFd_;  // written by RequestGrabUpdate and RequestQuit
  std::atomic<bool> quit_{false};
  Mutex conflictsMutex_;
  std::vector<std::uint32_t> conflicts_ PW_GUARDED_BY(conflictsMutex_);
};

}  // namespace

bool ProtocolInjectionAvailable() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  wl_display_roundtrip(display);
  const bool ok = g.seat && g.pointerManager && g.keyboardManager;
  for (wl_proxy* p : {g.pointerManager, g.keyboardManager}) {
    if (p) wl_proxy_destroy(p);
  }
  if (g.seat) wl_seat_destroy(g.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return ok;
}

bool SwayIpcAvailable() {
  const int fd = ConnectSway();
  if (fd < 0) return false;
  close(fd);
  return true;
}

ProtocolInputPair CreateProtocolInput() {
  ProtocolInputPair pair;
  pair.input = std::make_unique<ProtocolInjector>(std::make_shared<PointerPosition>());
  if (SwayIpcAvailable()) {
    pair.capture = std::make_unique<SwayHotkeys>();
  } else {
    pair.capture = std::make_unique<NoCapture>();  // without sway nothing is observed or bound
  }
  return pair;
}

}  // namespace pw::platform::wayland
