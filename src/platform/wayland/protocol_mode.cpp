#include "protocol_mode.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "evdev_keys.h"
#include "injected_records.h"
#include "no_capture.h"
#include "platform/gio/session_lock.h"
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
constexpr std::uint32_t kGetConfig = 9;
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

// The value of the string member `key` of a JSON object, unescaped (\uXXXX beyond ASCII
// becomes '?': only key names and numbers are looked at).
std::string JsonStringMember(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  std::size_t at = json.find(quoted);
  if (at == std::string::npos) return {};
  at = json.find('"', json.find(':', at + quoted.size()));
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + 1; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= json.size()) {
      out += c;
      continue;
    }
    const char e = json[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b':
      case 'f': out += ' '; break;
      case 'u': {
        const unsigned long v = std::strtoul(json.substr(i + 1, 4).c_str(), nullptr, 16);
        out += v < 0x80 ? static_cast<char>(v) : '?';
        i += 4;
        break;
      }
      default: out += e; break;
    }
  }
  return out;
}

}  // namespace

std::vector<UserKeyBinding> UnmodifiedBindingsOf(const std::string& config) {
  std::vector<UserKeyBinding> out;
  // Continued lines joined first.
  std::string joined;
  for (std::size_t i = 0; i < config.size(); ++i) {
    if (config[i] == '\\' && i + 1 < config.size() && config[i + 1] == '\n') {
      ++i;
      continue;
    }
    joined += config[i];
  }
  int depth = 0;  // inside a mode, bar or input block: not the default mode's bindings
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('\n', start);
    if (end == std::string::npos) end = joined.size();
    std::string line = joined.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    for (char c : line) {
      if (quote) {
        if (c == quote) quote = 0;
        word += c;
      } else if (c == '"' || c == '\'') {
        quote = c;
        word += c;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty() || words[0][0] == '#') continue;
    if (words.back() == "{") {
      ++depth;
      continue;
    }
    if (words[0] == "}") {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0 || (words[0] != "bindsym" && words[0] != "bindcode")) continue;
    std::size_t i = 1;
    bool release = false;
    while (i < words.size() && words[i].rfind("--", 0) == 0) {
      if (words[i] == "--release") release = true;
      ++i;
    }
    if (i >= words.size() || words[i].find('+') != std::string::npos) continue;
    out.push_back({words[0] == "bindcode", words[i], release});
  }
  return out;
}

namespace {

// The keys the user's own configuration binds without modifiers, as keycodes: bindcode's
// numbers, and bindsym's key names through the keymap (any level of the key counts).
std::set<std::uint32_t> UserBoundKeycodes(int fd) {
  std::set<std::uint32_t> codes;
  std::uint32_t type = 0;
  std::string reply;
  if (!SendIpc(fd, kGetConfig, "") || !ReadIpc(fd, type, reply)) return codes;
  const std::vector<UserKeyBinding> bindings =
      UnmodifiedBindingsOf(JsonStringMember(reply, "config"));
  if (bindings.empty()) return codes;
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      ctx ? xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  for (const UserKeyBinding& b : bindings) {
    if (b.byCode) {
      char* end = nullptr;
      const unsigned long code = std::strtoul(b.key.c_str(), &end, 10);
      if (end && *end == '\0' && code > 0) codes.insert(static_cast<std::uint32_t>(code));
      continue;
    }
    const xkb_keysym_t wanted = xkb_keysym_from_name(b.key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (wanted == XKB_KEY_NoSymbol || !keymap) continue;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap);
         ++k) {
      for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, k, 0);
           ++level) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, level, &syms);
        for (int j = 0; j < n; ++j) {
          if (syms[j] == wanted) codes.insert(k);
        }
      }
    }
  }
  if (keymap) xkb_keymap_unref(keymap);
  if (ctx) xkb_context_unref(ctx);
  return codes;
}

// The unbind commands of one keycode, as the bind commands made them.
std::string UnbindCommand(std::uint32_t keycode) {
  const std::string code = std::to_string(keycode);
  return "unbindcode --no-repeat " + code + "; unbindcode --release " + code;
}

// A child process that removes our bindings when this process ends, however it ends (a
// crash or SIGKILL included). It holds a connection to sway of its own and the reading end of
// a pipe; this process tells it each keycode before binding it and after unbinding it, and
// when the pipe's writing end goes (with this process, or at the normal end) it unbinds what
// is still bound and exits. The child is forked from a threaded process and never execs, so
// it calls only async-signal-safe functions and allocates nothing.
class BindingWatcher {
 public:
  BindingWatcher() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    const int sway = ConnectSway();
    if (sway < 0) {
      close(pipeFds[0]);
      close(pipeFds[1]);
      return;
    }
    const pid_t pid = fork();
    if (pid == 0) Watch(pipeFds[0], sway);  // never returns
    close(pipeFds[0]);
    close(sway);
    if (pid < 0) {
      close(pipeFds[1]);
      return;
    }
    pid_ = pid;
    writeFd_ = pipeFds[1];
  }

  ~BindingWatcher() {
    if (writeFd_ >= 0) close(writeFd_);
    if (pid_ <= 0) return;
    // It has nothing left to unbind after a normal end; a short look for its exit.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) return;
      usleep(10'000);
    }
  }
  BindingWatcher(const BindingWatcher&) = delete;
  BindingWatcher& operator=(const BindingWatcher&) = delete;

  bool Running() const { return writeFd_ >= 0; }
  void Bound(std::uint32_t keycode) { Tell(keycode & 0x7FFF); }
  void Unbound(std::uint32_t keycode) { Tell((keycode & 0x7FFF) | 0x8000); }

 private:
  void Tell(std::uint32_t record) {
    if (writeFd_ < 0) return;
    const unsigned char bytes[2] = {static_cast<unsigned char>(record >> 8),
                                    static_cast<unsigned char>(record & 0xFF)};
    for (;;) {
      const ssize_t n = write(writeFd_, bytes, 2);
      if (n >= 0 || errno != EINTR) break;
    }
  }

  static void Put(char*& p, const char* text) {
    while (*text) *p++ = *text++;
  }
  static void PutNumber(char*& p, unsigned v) {
    char digits[8];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 8);
    while (n) *p++ = digits[--n];
  }
  static bool RawWrite(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  static bool RawRead(int fd, char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t r = read(fd, p, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  [[noreturn]] static void Watch(int pipeFd, int sway) {
    // Only the two descriptors stay; the terminal's signals are the parent's to act on.
    const int lo = std::min(pipeFd, sway), hi = std::max(pipeFd, sway);
    if (lo > 3) close_range(3, static_cast<unsigned>(lo - 1), 0);
    if (hi > lo + 1) close_range(static_cast<unsigned>(lo + 1), static_cast<unsigned>(hi - 1), 0);
    close_range(static_cast<unsigned>(hi + 1), ~0U, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(sig, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    static bool bound[0x8000];
    unsigned char record[2];
    int have = 0;
    for (;;) {
      unsigned char byte;
      const ssize_t n = read(pipeFd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      record[have++] = byte;
      if (have < 2) continue;
      have = 0;
      const unsigned value = (static_cast<unsigned>(record[0]) << 8) | record[1];
      bound[value & 0x7FFF] = (value & 0x8000) == 0;
    }
    for (unsigned code = 0; code < 0x8000; ++code) {
      if (!bound[code]) continue;
      char message[128];
      char* p = message + 14;
      Put(p, "unbindcode --no-repeat ");
      PutNumber(p, code);
      Put(p, "; unbindcode --release ");
      PutNumber(p, code);
      const auto length = static_cast<std::uint32_t>(p - (message + 14));
      const std::uint32_t type = kRunCommand;
      std::memcpy(message, kIpcMagic, 6);
      std::memcpy(message + 6, &length, 4);
      std::memcpy(message + 10, &type, 4);
      if (!RawWrite(sway, message, static_cast<std::size_t>(p - message))) break;
      char header[14];
      if (!RawRead(sway, header, sizeof header)) break;
      std::uint32_t replyLength = 0;
      std::memcpy(&replyLength, header + 6, 4);
      char sink[256];
      while (replyLength > 0) {
        const std::size_t chunk = std::min<std::size_t>(replyLength, sizeof sink);
        if (!RawRead(sway, sink, chunk)) _exit(1);
        replyLength -= static_cast<std::uint32_t>(chunk);
      }
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int writeFd_ = -1;
};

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
    // The user's own bindings are never replaced: a hotkey on one of their keys is a conflict.
    userKeys_ = UserBoundKeycodes(commands);
    BindingWatcher watcher;
    watcher_ = &watcher;
    gio::SessionLockWatch lockWatch;
    while (!quit_.load()) {
      // A change in the refusals is published by the next look at the wanted set.
      if (Rebind(commands, sink.WantedGrabs())) sink.WantedGrabs();
      // Sleeps until sway reports a binding (the grab set is looked at after every hotkey), a
      // change elsewhere is announced (RequestGrabUpdate) or the end.
      // (Without its descriptor the loop looks at the end now and then instead.)
      std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {events, POLLIN, 0}};
      int timeout = wakeFd_ >= 0 ? -1 : 50;
      lockWatch.Prepare(fds, timeout);
      if (poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR) break;
        for (pollfd& f : fds) f.revents = 0;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
      }
      if (quit_.load()) break;
      // Locked, the engine wants no hotkeys: the next look at the wanted set unbinds them.
      bool lockChanged = false;
      for (bool locked : lockWatch.Dispatch(fds)) {
        if (locked) {
          sink.OnSessionLocked();
        } else {
          sink.OnSessionUnlocked();
        }
        lockChanged = true;
      }
      if (lockChanged) continue;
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
    Rebind(commands, GrabSet{});
    watcher_ = nullptr;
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
  // Binds press and release of every wanted key sway can bind and the user has not bound,
  // and unbinds the rest. Buttons and "every key" (a pending reassignment) cannot be bound
  // this way and are left out. True when the refusals changed.
  bool Rebind(int fd, const GrabSet& wanted) {
    std::set<std::uint32_t> want;
    for (std::uint32_t vk : wanted.keys) {
      if (EvdevKeyOfVk(vk) != 0) want.insert(vk);
    }
    if (want == wanted_) return false;
    wanted_ = want;
    std::vector<std::uint32_t> conflicts;
    for (auto it = bound_.begin(); it != bound_.end();) {
      if (want.count(*it)) {
        ++it;
        continue;
      }
      const std::uint32_t keycode = EvdevKeyOfVk(*it) + 8u;
      RunSwayCommand(fd, UnbindCommand(keycode));
      if (watcher_) watcher_->Unbound(keycode);
      it = bound_.erase(it);
    }
    for (std::uint32_t vk : want) {
      if (bound_.count(vk)) continue;
      const std::uint32_t keycode = EvdevKeyOfVk(vk) + 8u;
      if (userKeys_.count(keycode)) {
        conflicts.push_back(vk);
        continue;
      }
      const std::string code = std::to_string(keycode);
      const std::string id = std::to_string(vk);
      // The watcher hears of it first: a binding it does not know of would outlive a crash.
      if (watcher_) watcher_->Bound(keycode);
      if (RunSwayCommand(fd, "bindcode --no-repeat " + code + " " + kNopPrefix + "press " + id +
                                 "; bindcode --release " + code + " " + kNopPrefix + "release " +
                                 id)) {
        bound_.insert(vk);
      } else {
        RunSwayCommand(fd, UnbindCommand(keycode));
        if (watcher_) watcher_->Unbound(keycode);
        conflicts.push_back(vk);
      }
    }
    MutexLock lock(conflictsMutex_);
    const bool changed = conflicts != conflicts_;
    conflicts_ = conflicts;
    return changed;
  }

  void Wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
      ssize_t n = write(wakeFd_, &one, sizeof one);
  }

  int wakeFd_;  // written by RequestGrabUpdate and RequestQuit
  // The input thread's own, while Run runs.
  std::set<std::uint32_t> userKeys_;  // keycodes the user's configuration binds
  std::set<std::uint32_t> wanted_;    // the wanted keys at the last Rebind
  std::set<std::uint32_t> bound_;     // the keys bound by us
  BindingWatcher* watcher_ = nullptr;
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
