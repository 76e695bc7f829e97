// Global capture with XInput 2: raw events on the root window show every key, button and
// motion of every device, with the device it came from; passive grabs in synchronous mode hold
// back exactly the presses the hooks may swallow until the hook has decided, and the press is
// then either consumed or replayed to the window that would have had it.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/capture.h"
#include "x11_display.h"
#include "x11_keymap.h"

namespace pw::platform {
namespace {

using x11::DisplayPtr;

// How often the loop wakes on its own to pick up grab changes made elsewhere (page, panels,
// engine) and session-lock signals.
constexpr int kPollMs = 10;
// A held-back press whose raw event never came is replayed after this long, so the keyboard or
// pointer is never left frozen.
constexpr std::int64_t kOrphanGrabNs = 50'000'000;
// A decision whose held-back press never came (the device was grabbed by someone else) is
// dropped after this long.
constexpr std::int64_t kStaleDecisionNs = 1'000'000'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// X button numbers -> button codes; 0 for the wheel and unknown buttons.
std::uint32_t ButtonCodeOf(int xButton) {
  switch (xButton) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case 8: return 5;
    case 9: return 6;
    default: return 0;
  }
}

int XButtonOf(std::uint32_t code) {
  switch (code) {
    case 1: return 1;
    case 2: return 3;
    case 4: return 2;
    case 5: return 8;
    case 6: return 9;
    default: return 0;
  }
}

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

// Session lock notices over D-Bus: logind's Lock for our session on the system bus and the
// screensaver's ActiveChanged(true) on the session bus. Signals are accepted only from the
// owner of the well-known name, so another client cannot fake them.
class SessionLockWatch {
 public:
  SessionLockWatch() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    WatchScreenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    WatchScreenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    WatchLogind();
    g_main_context_pop_thread_default(context_);
  }

  ~SessionLockWatch() {
    for (auto& [bus, id] : subscriptions_) g_dbus_connection_signal_unsubscribe(bus, id);
    subscriptions_.clear();
    session_.reset();
    system_.reset();
    // Pending callbacks hold no reference to us once unsubscribed; drain them.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }

  // Runs pending D-Bus callbacks; true when a lock was reported since the last call.
  bool Poll() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    return std::exchange(locked_, false);
  }

 private:
  static void OnScreenSaver(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* params, gpointer self) {
    gboolean active = FALSE;
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &active);
    if (active) static_cast<SessionLockWatch*>(self)->locked_ = true;
  }

  static void OnLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant*, gpointer self) {
    static_cast<SessionLockWatch*>(self)->locked_ = true;
  }

  GDBusConnection* Bus(GBusType type, std::unique_ptr<GDBusConnection, GObjectUnref>& slot) {
    if (!slot) slot.reset(g_bus_get_sync(type, nullptr, nullptr));
    return slot.get();
  }

  void WatchScreenSaver(const char* name, const char* path) {
    GDBusConnection* bus = Bus(G_BUS_TYPE_SESSION, session_);
    if (!bus) return;
    const guint id = g_dbus_connection_signal_subscribe(bus, name, name, "ActiveChanged", path,
                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &OnScreenSaver, this, nullptr);
    subscriptions_.emplace_back(bus, id);
  }

  void WatchLogind() {
    const char* sessionId = g_getenv("XDG_SESSION_ID");
    if (!sessionId || !*sessionId) return;
    GDBusConnection* bus = Bus(G_BUS_TYPE_SYSTEM, system_);
    if (!bus) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "GetSession", g_variant_new("(s)", sessionId),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!reply) return;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const guint id = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Lock", path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &OnLock, this, nullptr);
    subscriptions_.emplace_back(bus, id);
    g_variant_unref(reply);
  }

  GMainContext* context_;
  std::unique_ptr<GDBusConnection, GObjectUnref> session_;
  std::unique_ptr<GDBusConnection, GObjectUnref> system_;
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions_;
  bool locked_ = false;
};

struct DeviceInfo {
  bool xtest = false;
  bool absolute = false;  // its x/y valuators report positions
};

// A press decided on its raw event, waiting for the held-back copy of the same press.
struct Decision {
  bool key = true;
  int detail = 0;
  bool swallow = false;
  std::int64_t at = 0;
};

// A held-back press waiting for its decision.
struct HeldPress {
  bool key = true;
  int detail = 0;
  int deviceid = 0;
  Time time = CurrentTime;
  std::int64_t at = 0;
};

class X11Capture final : public InputCapture, private WindowQuery {
 public:
  X11Capture() { wake_.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

  void Run(CaptureSink& sink) override {
    DisplayPtr display = x11::OpenDisplay();
    if (!display || !InitXi(display.get())) return;
    d_ = display.get();
    root_ = DefaultRootWindow(d_);
    sink_ = &sink;
    keymap_.Reload(d_);
    LoadDevices();
    SelectRaw();
    SessionLockWatch lockWatch;

    const int xfd = ConnectionNumber(d_);
    while (!quit_.load()) {
      UpdateGrabs(false);
      while (XPending(d_) && !quit_.load()) {
        XEvent ev;
        XNextEvent(d_, &ev);
        Handle(ev);
      }
      ExpireWaits();
      XFlush(d_);
      if (quit_.load()) break;
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_.fd, POLLIN, 0}};
      const int timeout = (held_.empty() && decisions_.empty()) ? kPollMs : 1;
      if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = read(wake_.fd, &count, sizeof count);
      }
      if (lockWatch.Poll()) sink.OnSessionLocked();
    }

    // Anything still held back goes on to where it was going.
    for (const HeldPress& h : held_) XIAllowEvents(d_, h.deviceid, XIReplayDevice, h.time);
    held_.clear();
    UngrabAll();
    XSync(d_, False);
    sink_ = nullptr;
    d_ = nullptr;
  }

  void RequestGrabUpdate() override {
    grabsDirty_.store(true);
    Wake();
  }

  void RequestQuit() override {
    quit_.store(true);
    Wake();
  }

  std::vector<std::uint32_t> HotkeyConflicts() override {
    std::lock_guard lock(conflictsMutex_);
    return conflicts_;
  }

 private:
  void Wake() {
    const std::uint64_t one = 1;
    if (wake_.fd >= 0) [[maybe_unused]] auto n = write(wake_.fd, &one, sizeof one);
  }

  bool InitXi(Display* d) {
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error)) return false;
    int major = 2, minor = 2;
    return XIQueryVersion(d, &major, &minor) == Success && (major > 2 || minor >= 2);
  }

  void SelectRaw() {
    unsigned char rawBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawBits, XI_RawKeyPress);
    XISetMask(rawBits, XI_RawKeyRelease);
    XISetMask(rawBits, XI_RawButtonPress);
    XISetMask(rawBits, XI_RawButtonRelease);
    XISetMask(rawBits, XI_RawMotion);
    unsigned char hierBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, sizeof rawBits, rawBits},
                            {XIAllDevices, sizeof hierBits, hierBits}};
    XISelectEvents(d_, root_, masks, 2);
    XFlush(d_);
  }

  void LoadDevices() {
    devices_.clear();
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      DeviceInfo dev;
      dev.xtest = info[i].name && std::strstr(info[i].name, "XTEST") != nullptr;
      for (int c = 0; c < info[i].num_classes; ++c) {
        if (info[i].classes[c]->type != XIValuatorClass) continue;
        auto* v = reinterpret_cast<XIValuatorClassInfo*>(info[i].classes[c]);
        if ((v->number == 0 || v->number == 1) && v->mode == XIModeAbsolute) dev.absolute = true;
      }
      devices_[info[i].deviceid] = dev;
    }
    if (info) XIFreeDeviceInfo(info);
  }

  bool IsInjected(int sourceid) {
    auto it = devices_.find(sourceid);
    if (it == devices_.end()) {
      LoadDevices();
      it = devices_.find(sourceid);
    }
    return it != devices_.end() && it->second.xtest;
  }

  Point PointerPos() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d_, root_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return {};
    return {rx, ry};
  }

  void Handle(XEvent& ev) {
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.xmapping.request == MappingKeyboard) {
        keymap_.Reload(d_);
        grabsDirty_.store(true);
      }
      return;
    }
    if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode_) return;
    if (!XGetEventData(d_, &ev.xcookie)) return;
    switch (ev.xcookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease:
      case XI_RawButtonPress:
      case XI_RawButtonRelease:
      case XI_RawMotion:
        OnRaw(ev.xcookie.evtype, static_cast<XIRawEvent*>(ev.xcookie.data));
        break;
      case XI_KeyPress:
      case XI_ButtonPress: {
        auto* de = static_cast<XIDeviceEvent*>(ev.xcookie.data);
        OnHeld({ev.xcookie.evtype == XI_KeyPress, de->detail, de->deviceid, de->time, NowNs()});
        break;
      }
      case XI_HierarchyChanged:
        LoadDevices();
        break;
      default:
        break;
    }
    XFreeEventData(d_, &ev.xcookie);
  }

  void OnRaw(int type, XIRawEvent* raw) {
    const bool injected = IsInjected(raw->sourceid);
    switch (type) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        const bool press = type == XI_RawKeyPress;
        const std::uint32_t vk = keymap_.VkOf(static_cast<unsigned>(raw->detail));
        bool swallow = false;
        if (vk != 0) swallow = sink_->OnKey({vk, press, injected});
        if (press && grabbedKeys_.count(raw->detail)) Decide(true, raw->detail, swallow);
        break;
      }
      case XI_RawButtonPress:
      case XI_RawButtonRelease: {
        const bool press = type == XI_RawButtonPress;
        const int b = raw->detail;
        if (b >= 4 && b <= 7) {
          if (!press) break;
          MouseHookEvent e;
          e.action = b <= 5 ? MouseAction::Wheel : MouseAction::HWheel;
          e.wheelDelta = (b == 4 || b == 7) ? 120 : -120;
          e.point = PointerPos();
          e.injected = injected;
          sink_->OnMouse(e, *this);
          break;
        }
        const std::uint32_t code = ButtonCodeOf(b);
        if (code == 0) break;
        MouseHookEvent e;
        e.action = press ? MouseAction::ButtonDown : MouseAction::ButtonUp;
        e.button = code;
        e.point = PointerPos();
        e.injected = injected;
        const bool swallow = sink_->OnMouse(e, *this);
        if (press && grabbedButtons_.count(b)) Decide(false, b, swallow);
        break;
      }
      case XI_RawMotion:
        OnRawMotion(raw, injected);
        break;
      default:
        break;
    }
  }

  void OnRawMotion(XIRawEvent* raw, bool injected) {
    double dx = 0, dy = 0;
    bool hasXy = false;
    const double* value = raw->raw_values;
    for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
      if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
      if (axis == 0) dx = *value, hasXy = true;
      if (axis == 1) dy = *value, hasXy = true;
      ++value;
    }
    if (!hasXy) return;  // scrolling only
    MouseHookEvent e;
    e.action = MouseAction::Move;
    e.point = PointerPos();
    e.injected = injected;
    sink_->OnMouse(e, *this);
    if (injected) return;  // our own moves and other programs' are not the user's motion
    RawMotionEvent m;
    m.dx = static_cast<std::int32_t>(dx);
    m.dy = static_cast<std::int32_t>(dy);
    auto it = devices_.find(raw->sourceid);
    m.absolute = it != devices_.end() && it->second.absolute;
    sink_->OnRawMotion(m);
  }

  // Pairs decisions with held-back presses in arrival order, whichever comes first.
  void Decide(bool key, int detail, bool swallow) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (it->key == key && it->detail == detail) {
        Allow(*it, swallow);
        held_.erase(it);
        return;
      }
    }
    decisions_.push_back({key, detail, swallow, NowNs()});
  }

  void OnHeld(const HeldPress& h) {
    for (auto it = decisions_.begin(); it != decisions_.end(); ++it) {
      if (it->key == h.key && it->detail == h.detail) {
        Allow(h, it->swallow);
        decisions_.erase(it);
        return;
      }
    }
    held_.push_back(h);
  }

  void Allow(const HeldPress& h, bool swallow) {
    XIAllowEvents(d_, h.deviceid, swallow ? XIAsyncDevice : XIReplayDevice, h.time);
    XFlush(d_);
  }

  void ExpireWaits() {
    const std::int64_t now = NowNs();
    while (!held_.empty() && now - held_.front().at > kOrphanGrabNs) {
      Allow(held_.front(), false);
      held_.pop_front();
    }
    while (!decisions_.empty() && now - decisions_.front().at > kStaleDecisionNs) {
      decisions_.pop_front();
    }
  }

  // --- Grabs -------------------------------------------------------------------------------

  void UpdateGrabs(bool force) {
    GrabSet want = sink_->WantedGrabs();
    const bool dirty = grabsDirty_.exchange(false) || force;
    if (!dirty && want == lastWanted_) return;
    lastWanted_ = want;

    std::set<int> keycodes;
    if (want.allKeys) {
      int minKc = 8, maxKc = 255;
      XDisplayKeycodes(d_, &minKc, &maxKc);
      for (int kc = minKc; kc <= maxKc; ++kc) keycodes.insert(kc);
    } else {
      for (std::uint32_t vk : want.keys) {
        for (unsigned kc : keymap_.KeycodesOf(vk)) keycodes.insert(static_cast<int>(kc));
      }
    }
    std::set<int> buttons;
    for (std::uint32_t code : want.buttons) {
      if (int b = XButtonOf(code)) buttons.insert(b);
    }

    std::vector<std::uint32_t> refused;
    for (auto it = grabbedKeys_.begin(); it != grabbedKeys_.end();) {
      if (!keycodes.count(*it)) {
        XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
        XIUngrabKeycode(d_, XIAllMasterDevices, *it, root_, 1, &mods);
        it = grabbedKeys_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = grabbedButtons_.begin(); it != grabbedButtons_.end();) {
      if (!buttons.count(*it)) {
        XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
        XIUngrabButton(d_, XIAllMasterDevices, *it, root_, 1, &mods);
        it = grabbedButtons_.erase(it);
      } else {
        ++it;
      }
    }
    for (int kc : keycodes) {
      if (grabbedKeys_.count(kc)) continue;
      if (GrabKey(kc)) {
        grabbedKeys_.insert(kc);
      } else if (std::uint32_t vk = keymap_.VkOf(static_cast<unsigned>(kc))) {
        refused.push_back(vk);
      }
    }
    for (int b : buttons) {
      if (grabbedButtons_.count(b)) continue;
      if (GrabButton(b)) {
        grabbedButtons_.insert(b);
      } else {
        refused.push_back(ButtonCodeOf(b));
      }
    }
    // Refusals of keys still wanted but grabbed earlier stay reported until they succeed.
    std::sort(refused.begin(), refused.end());
    refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
    {
      std::lock_guard lock(conflictsMutex_);
      conflicts_ = std::move(refused);
    }
    XFlush(d_);
  }

  bool GrabKey(int keycode) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
    const int failed = XIGrabKeycode(d_, XIAllMasterDevices, keycode, root_, XIGrabModeSync,
                                     XIGrabModeAsync, False, &mask, 1, &mods);
    if (failed != 0) {
      XIUngrabKeycode(d_, XIAllMasterDevices, keycode, root_, 1, &mods);
      return false;
    }
    return true;
  }

  bool GrabButton(int button) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
    const int failed = XIGrabButton(d_, XIAllMasterDevices, button, root_, None, XIGrabModeSync,
                                    XIGrabModeAsync, False, &mask, 1, &mods);
    if (failed != 0) {
      XIUngrabButton(d_, XIAllMasterDevices, button, root_, 1, &mods);
      return false;
    }
    return true;
  }

  void UngrabAll() {
    XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
    for (int kc : grabbedKeys_) XIUngrabKeycode(d_, XIAllMasterDevices, kc, root_, 1, &mods);
    for (int b : grabbedButtons_) XIUngrabButton(d_, XIAllMasterDevices, b, root_, 1, &mods);
    grabbedKeys_.clear();
    grabbedButtons_.clear();
  }

  // --- Own-window test ---------------------------------------------------------------------

  bool IsOwnWindowAt(Point p) override {
    Window child = 0;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(d_, root_, root_, p.x, p.y, &x, &y, &child) || child == 0) {
      return false;
    }
    const long pid = PidOfClient(child, 3);
    if (pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return true;
    const std::string own = ExePathOf("/proc/self/exe");
    return !own.empty() && own == ExePathOf("/proc/" + std::to_string(pid) + "/exe");
  }

  // _NET_WM_PID of the top-level window or, under a window manager's frame, of the client
  // inside it.
  long PidOfClient(Window w, int depth) {
    if (long pid = WindowPid(w); pid > 0) return pid;
    if (depth <= 0) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return 0;
    long found = 0;
    for (unsigned i = count; i-- > 0 && found == 0;) found = PidOfClient(children[i], depth - 1);
    if (children) XFree(children);
    return found;
  }

  long WindowPid(Window w) {
    if (netWmPid_ == None) netWmPid_ = XInternAtom(d_, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d_, w, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  static std::string ExePathOf(const std::string& link) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  FdCloser wake_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> grabsDirty_{true};
  std::mutex conflictsMutex_;
  std::vector<std::uint32_t> conflicts_;  // guarded by conflictsMutex_

  // State below belongs to the thread in Run.
  Display* d_ = nullptr;
  Window root_ = 0;
  int xiOpcode_ = 0;
  Atom netWmPid_ = None;
  CaptureSink* sink_ = nullptr;
  x11::Keymap keymap_;
  std::unordered_map<int, DeviceInfo> devices_;
  GrabSet lastWanted_;
  std::set<int> grabbedKeys_;
  std::set<int> grabbedButtons_;
  std::deque<Decision> decisions_;
  std::deque<HeldPress> held_;
};

}  // namespace

std::unique_ptr<InputCapture> CreateInputCapture() { return std::make_unique<X11Capture>(); }

}  // namespace pw::platform
