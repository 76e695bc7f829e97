// Global capture with XInput 2: raw events on the root window show every key, button and
// motion of every device, with the device it came from; asynchronous passive grabs on the
// user's own devices take exactly the presses the hooks swallow away from other programs.
// Nothing the server does waits for this process: a stopped or hung program cannot freeze
// anyone's keyboard or pointer.
//
// A move takes its position from the device's own motion event, which the server sends right
// behind the raw one; the pointer is queried only when no such event reaches us.
//
// The loop sleeps only when neither Xlib nor XCB holds an unread event (a round trip, such as
// a pointer query, pulls later events in) and wakes for input, a request from another thread,
// a D-Bus signal or a refused grab's retry; nothing wakes it while the desktop is idle.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/gio/session_lock.h"
#include "platform/mutex.h"
#include "platform/posix/unique_fd.h"
#include "platform/x11/x11_backend.h"
#include "x11_display.h"
#include "x11_keymap.h"
#include "x11_own_window.h"
#include "x11_server_time.h"

namespace pw::platform {
namespace {

using x11::DisplayPtr;

constexpr std::int64_t kRetryRefusedNs = 1'000'000'000;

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

struct DeviceInfo {
  bool xtest = false;
  bool slave = false;
  bool absolute = false;  // its x/y valuators report positions
  // Its x and y valuators are relative and have no range of their own: the server keeps
  // them in root-window pixels, so a motion event's x and y are where the pointer went.
  bool valuatorsInPixels = false;
};

class X11Capture final : public InputCapture, private WindowQuery {
 public:
  // The connection is opened here, on the thread that builds the desktop, before the toolkit
  // starts, and not by Run on the capture's own thread. Opening a display holds a lock that
  // every Xlib connection in the process shares until the server answers, and GTK grabs the
  // server on its connection and then takes that same lock (it does so while it starts, and
  // whenever a settings manager comes or goes). A capture thread opening its display at that
  // moment waits for a server that serves only GTK, GTK waits for the lock: the window never
  // shows and the program hangs.
  X11Capture() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), opened_(x11::OpenDisplay()) {}

  void Run(CaptureSink& sink) override {
    // A second run (none in the program) has no connection left from the constructor.
    DisplayPtr display = opened_ ? std::move(opened_) : x11::OpenDisplay();
    if (!display || !InitXi(display.get())) return;
    d_ = display.get();
    root_ = DefaultRootWindow(d_);
    sink_ = &sink;
    keymap_.Load(d_);
    LoadDevices();
    SelectRaw();
    gio::SessionLockWatch lockWatch;

    const int xfd = ConnectionNumber(d_);
    std::vector<pollfd> fds;
    while (!quit_.load()) {
      // The grab set changes through a hook (a lock toggle, a captured reassignment), which
      // is looked at after every key and button of the user's, or elsewhere, which announces
      // itself through RequestGrabUpdate. Injected input alone (the tools at work) changes
      // nothing.
      if (userInput_ || publish_ || grabsDirty_.load() || RetryDue(NowNs())) {
        UpdateGrabs();
        userInput_ = false;
      }
      // Everything already read from the socket, by Xlib or by XCB underneath it, is handled
      // before any wait: an event left queued would be seen, and stamped, only when the next
      // one arrives.
      while (!quit_.load() && XEventsQueued(d_, QueuedAfterFlush) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        Handle(ev, NowNs());
      }
      if (quit_.load()) break;
      // A move whose motion event has not come yet: the server may have written the two
      // apart. The pointer query's reply comes after every event sent before it, so once it
      // is in, the motion event is either in the queue or was never sent to us (then the
      // query's answer is the position).
      if (pendingMove_) {
        if (!pendingMove_->queried) {
          pendingMove_->queried = PointerPos();
          if (XEventsQueued(d_, QueuedAfterFlush) > 0) continue;
        }
        FinishPendingMove(std::nullopt);
        continue;
      }
      if (userInput_ || publish_ || grabsDirty_.load()) continue;  // the grabs before sleeping
      if (XEventsQueued(d_, QueuedAfterFlush) > 0) continue;       // pulled in by the grab work
      fds.assign({{xfd, POLLIN, 0}, {wake_.get(), POLLIN, 0}});
      int timeout = NextDeadlineMs(NowNs());
      lockWatch.Prepare(fds, timeout);
      const int ready = poll(fds.data(), fds.size(), timeout);
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = read(wake_.get(), &count, sizeof count);
      }
      if (ready < 0) {
        for (pollfd& f : fds) f.revents = 0;
      }
      for (bool locked : lockWatch.Dispatch(fds)) {
        if (locked) {
          sink.OnSessionLocked();
        } else {
          sink.OnSessionUnlocked();
        }
        grabsDirty_.store(true);  // no grabs while locked
      }
    }

    UngrabAll(grabKeyboards_, grabPointers_);
    XSync(d_, False);
    sink_ = nullptr;
    d_ = nullptr;
  }

  bool RetryDue(std::int64_t now) {
    MutexLock lock(conflictsMutex_);
    return !conflicts_.empty() && now - lastGrabTry_ >= kRetryRefusedNs;
  }

  // Milliseconds until the loop must act on its own (a refused grab to try again), -1 for
  // never.
  int NextDeadlineMs(std::int64_t now) {
    MutexLock lock(conflictsMutex_);
    if (conflicts_.empty()) return -1;
    return static_cast<int>(std::clamp<std::int64_t>(
        (lastGrabTry_ + kRetryRefusedNs - now + 999'999) / 1'000'000, 0, 60'000));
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
    MutexLock lock(conflictsMutex_);
    return conflicts_;
  }

 private:
  void Wake() {
    const std::uint64_t one = 1;
    if (wake_.get() >= 0) [[maybe_unused]]
      auto n = write(wake_.get(), &one, sizeof one);
  }

  bool InitXi(Display* d) {
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error)) return false;
    int major = 2, minor = 2;
    return XIQueryVersion(d, &major, &minor) == Success && (major > 2 || minor >= 2);
  }

  // Raw events are selected on each device of the user's, not on the master devices, so that
  // injected input (the tools clicking every millisecond) never wakes this thread.
  //
  // Raw events carry no position; the same devices' motion events do. Those are delivered like
  // any pointer event, to the first window under the pointer that someone selected them on, so
  // the root window gets a device's own (slave) events unless a program selected that device
  // or all devices on its window: selections for the master pointer and core selections (what
  // toolkits make) do not take them from us. Motion selects nothing that grabs the pointer.
  void SelectRaw() {
    unsigned char rawBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawBits, XI_RawKeyPress);
    XISetMask(rawBits, XI_RawKeyRelease);
    XISetMask(rawBits, XI_RawButtonPress);
    XISetMask(rawBits, XI_RawButtonRelease);
    XISetMask(rawBits, XI_RawMotion);
    XISetMask(rawBits, XI_Motion);
    unsigned char hierBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierBits, XI_HierarchyChanged);
    std::vector<XIEventMask> masks;
    masks.push_back({XIAllDevices, sizeof hierBits, hierBits});
    for (const auto& [id, dev] : devices_) {
      if (dev.slave && !dev.xtest) masks.push_back({id, sizeof rawBits, rawBits});
    }
    XISelectEvents(d_, root_, masks.data(), static_cast<int>(masks.size()));
    XFlush(d_);
  }

  void LoadDevices() {
    const std::vector<int> keyboards = grabKeyboards_, pointers = grabPointers_;
    devices_.clear();
    grabKeyboards_.clear();
    grabPointers_.clear();
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      DeviceInfo dev;
      dev.xtest = info[i].name && std::strstr(info[i].name, "XTEST") != nullptr;
      dev.slave = info[i].use == XISlavePointer || info[i].use == XISlaveKeyboard ||
                  info[i].use == XIFloatingSlave;
      int pixelAxes = 0;
      for (int c = 0; c < info[i].num_classes; ++c) {
        if (info[i].classes[c]->type != XIValuatorClass) continue;
        auto* v = reinterpret_cast<XIValuatorClassInfo*>(info[i].classes[c]);
        if (v->number != 0 && v->number != 1) continue;
        if (v->mode == XIModeAbsolute) dev.absolute = true;
        if (v->mode == XIModeRelative && v->max <= v->min) ++pixelAxes;
      }
      dev.valuatorsInPixels = pixelAxes == 2;
      devices_[info[i].deviceid] = dev;
      if (!dev.xtest && info[i].use == XISlaveKeyboard) grabKeyboards_.push_back(info[i].deviceid);
      if (!dev.xtest && info[i].use == XISlavePointer) grabPointers_.push_back(info[i].deviceid);
    }
    if (info) XIFreeDeviceInfo(info);
    if (keyboards != grabKeyboards_ || pointers != grabPointers_) {
      // Grabs belong to the devices; one plugged in or removed needs them made again.
      UngrabAll(keyboards, pointers);
      grabsDirty_.store(true);
    }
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

  void Handle(XEvent& ev, std::int64_t readAt) {
    const bool xi = ev.type == GenericEvent && ev.xcookie.extension == xiOpcode_;
    // Anything but a motion event ends the wait for the pending move's position: events stay
    // in the order the server sent them.
    if (pendingMove_ && !(xi && ev.xcookie.evtype == XI_Motion)) FinishPendingMove(std::nullopt);
    if (keymap_.HandleEvent(d_, ev)) {
      grabsDirty_.store(true);  // the hotkeys may sit on other keycodes now
      return;
    }
    if (!xi) return;
    if (!XGetEventData(d_, &ev.xcookie)) {
      if (pendingMove_) FinishPendingMove(std::nullopt);
      return;
    }
    switch (ev.xcookie.evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease:
      case XI_RawButtonPress:
      case XI_RawButtonRelease:
      case XI_RawMotion:
        OnRaw(ev.xcookie.evtype, static_cast<XIRawEvent*>(ev.xcookie.data), readAt);
        break;
      case XI_Motion: OnMotion(static_cast<XIDeviceEvent*>(ev.xcookie.data)); break;
      case XI_HierarchyChanged:
        LoadDevices();
        SelectRaw();  // a device plugged in
        break;
      default: break;
    }
    XFreeEventData(d_, &ev.xcookie);
  }

  void OnRaw(int type, XIRawEvent* raw, std::int64_t readAt) {
    const bool injected = IsInjected(raw->sourceid);
    const std::int64_t when = serverTime_.Stamp(raw->time, readAt);
    if (!injected && type != XI_RawMotion) userInput_ = true;
    switch (type) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        const bool press = type == XI_RawKeyPress;
        const std::uint32_t vk = keymap_.VkOf(static_cast<unsigned>(raw->detail));
        // A grabbed key was taken from the other programs by the server already; the hooks
        // swallow every grabbed press, so their answer changes nothing here.
        if (vk != 0) sink_->OnKey({vk, press, injected, when});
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
          e.injected = injected;  // the wheel records no position
          e.time = when;
          sink_->OnMouse(e, *this);
          break;
        }
        const std::uint32_t code = ButtonCodeOf(b);
        if (code == 0) break;
        MouseHookEvent e;
        e.action = press ? MouseAction::ButtonDown : MouseAction::ButtonUp;
        e.button = code;
        // Only the user's clicks use their position; the hooks pass injected ones on untouched,
        // and an auto-clicker at 1 ms would otherwise cost two round trips per click.
        if (!injected) e.point = PointerPos();
        e.injected = injected;
        e.time = when;
        sink_->OnMouse(e, *this);
        break;
      }
      case XI_RawMotion: OnRawMotion(raw, injected, when); break;
      default: break;
    }
  }

  void OnRawMotion(XIRawEvent* raw, bool injected, std::int64_t when) {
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
    // The position comes with the device's motion event, next in the queue or still to be
    // read; the move waits for it (the loop never sleeps while a move waits).
    PendingMove m;
    m.sourceid = raw->sourceid;
    m.serverTime = raw->time;
    m.when = when;
    m.injected = injected;
    m.dx = static_cast<std::int32_t>(dx);
    m.dy = static_cast<std::int32_t>(dy);
    pendingMove_ = m;
  }

  // The device's motion event of the pending move carries where the pointer went. Any other
  // motion event (the master pointer's is not selected; a device whose raw event had no x or
  // y) is not a move of ours.
  void OnMotion(XIDeviceEvent* ev) {
    if (!pendingMove_) return;
    if (ev->sourceid != pendingMove_->sourceid || ev->time != pendingMove_->serverTime) {
      FinishPendingMove(std::nullopt);
      return;
    }
    FinishPendingMove(PositionAfter(*ev));
  }

  // Where a device's motion event put the pointer. The event is the device's own and is
  // handled before the server moves the pointer, so its root position is the one before the
  // move; its x and y valuators are the new one, in pixels for an ordinary mouse or touchpad
  // (an axis left out did not change). Devices whose valuators need the server's mapping
  // onto the screen (tablets, touch screens, ranged axes) answer nothing.
  std::optional<Point> PositionAfter(const XIDeviceEvent& ev) {
    auto it = devices_.find(ev.sourceid);
    if (it == devices_.end() || !it->second.valuatorsInPixels) return std::nullopt;
    double x = ev.root_x, y = ev.root_y;
    const double* value = ev.valuators.values;
    for (int axis = 0; axis < ev.valuators.mask_len * 8; ++axis) {
      if (!XIMaskIsSet(ev.valuators.mask, axis)) continue;
      if (axis == 0) x = *value;
      if (axis == 1) y = *value;
      ++value;
    }
    return Point{static_cast<std::int32_t>(std::floor(x)),
                 static_cast<std::int32_t>(std::floor(y))};
  }

  // Hands the pending move to the sink, at `at` or, when its motion event did not reach us (a
  // program selected the device's events on the window under the pointer, a grab of the
  // device was active) or told nothing, where the pointer is now.
  void FinishPendingMove(std::optional<Point> at) {
    const PendingMove m = *pendingMove_;
    pendingMove_.reset();
    MouseHookEvent e;
    e.action = MouseAction::Move;
    e.point = at ? *at : m.queried ? *m.queried : PointerPos();
    e.injected = m.injected;
    e.time = m.when;
    sink_->OnMouse(e, *this);
    if (m.injected) return;  // our own moves and other programs' are not the user's motion
    RawMotionEvent r;
    r.dx = m.dx;
    r.dy = m.dy;
    auto it = devices_.find(m.sourceid);
    r.absolute = it != devices_.end() && it->second.absolute;
    r.time = m.when;
    sink_->OnRawMotion(r);
  }

  // --- Grabs -------------------------------------------------------------------------------

  void UpdateGrabs() {
    publish_ = false;
    GrabSet want = sink_->WantedGrabs();
    const bool dirty = grabsDirty_.exchange(false);
    // A refused grab is tried again now and then: the other program may have let go.
    const std::int64_t now = NowNs();
    bool retry = false;
    {
      MutexLock lock(conflictsMutex_);
      retry = !conflicts_.empty() && now - lastGrabTry_ >= kRetryRefusedNs;
    }
    if (!dirty && !retry && want == lastWanted_) return;
    lastWanted_ = want;
    lastGrabTry_ = now;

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
        UngrabKey(grabKeyboards_, *it);
        it = grabbedKeys_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = grabbedButtons_.begin(); it != grabbedButtons_.end();) {
      if (!buttons.count(*it)) {
        UngrabButton(grabPointers_, *it);
        it = grabbedButtons_.erase(it);
      } else {
        ++it;
      }
    }
    for (int kc : keycodes) {
      if (grabbedKeys_.count(kc)) continue;
      if (GrabKey(kc) && (want.allKeys || !CoreGrabbedElsewhere(kc))) {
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
      MutexLock lock(conflictsMutex_);
      // The sink publishes the refusals when it is next asked for the grab set: ask at once.
      publish_ = conflicts_ != refused;
      conflicts_ = std::move(refused);
    }
    XFlush(d_);
  }

  // Grabs are asynchronous and made on each of the user's own devices (slave devices, not
  // the XTEST ones): the server hands a grabbed press to us alone and goes on at once, so
  // nothing waits for an answer from this process, and injected input (playback, other
  // programs) never activates a grab and reaches the focused window as before. The grab ends
  // with the release of its key or button, in the server, whatever state this process is in.
  bool GrabKey(int keycode) {
    // While the grab is active the device's raw events come to us only through it.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    bool ok = !grabKeyboards_.empty();
    for (int dev : grabKeyboards_) {
      XIEventMask mask{dev, sizeof bits, bits};
      XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
      if (XIGrabKeycode(d_, dev, keycode, root_, XIGrabModeAsync, XIGrabModeAsync, False, &mask, 1,
                        &mods) != 0) {
        ok = false;
      }
    }
    if (!ok) UngrabKey(grabKeyboards_, keycode);
    return ok;
  }

  bool GrabButton(int button) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    bool ok = !grabPointers_.empty();
    for (int dev : grabPointers_) {
      XIEventMask mask{dev, sizeof bits, bits};
      XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
      if (XIGrabButton(d_, dev, button, root_, None, XIGrabModeAsync, XIGrabModeAsync, False, &mask,
                       1, &mods) != 0) {
        ok = false;
      }
    }
    if (!ok) UngrabButton(grabPointers_, button);
    return ok;
  }

  // Hotkey programs and window managers grab keys with the core protocol, which the server
  // does not weigh against XInput 2 grabs: both exist and the first found wins. A core grab
  // of our own tells whether someone holds the key that way.
  // The probe goes through XCB so that its error comes back to us, whatever error handler
  // the process has (GTK replaces Xlib's and drops errors of connections it did not open).
  bool CoreGrabbedElsewhere(int keycode) {
    xcb_connection_t* c = XGetXCBConnection(d_);
    if (!c) return false;
    XFlush(d_);
    const auto kc = static_cast<xcb_keycode_t>(keycode);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 0, root_, XCB_MOD_MASK_ANY, kc,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
      const bool busy = error->error_code == BadAccess;
      std::free(error);
      if (busy) UngrabKey(grabKeyboards_, keycode);
      return busy;
    }
    xcb_ungrab_key(c, kc, root_, XCB_MOD_MASK_ANY);
    xcb_flush(c);
    return false;
  }

  void UngrabKey(const std::vector<int>& keyboards, int keycode) {
    XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
    for (int dev : keyboards) XIUngrabKeycode(d_, dev, keycode, root_, 1, &mods);
  }

  void UngrabButton(const std::vector<int>& pointers, int button) {
    XIGrabModifiers mods{static_cast<int>(XIAnyModifier), 0};
    for (int dev : pointers) XIUngrabButton(d_, dev, button, root_, 1, &mods);
  }

  void UngrabAll(const std::vector<int>& keyboards, const std::vector<int>& pointers) {
    for (int kc : grabbedKeys_) UngrabKey(keyboards, kc);
    for (int b : grabbedButtons_) UngrabButton(pointers, b);
    grabbedKeys_.clear();
    grabbedButtons_.clear();
  }

  // --- Own-window test ---------------------------------------------------------------------

  bool IsOwnWindowAt(Point p) override { return x11::IsOwnWindowAt(d_, root_, p); }

  UniqueFd wake_;
  DisplayPtr opened_;  // until Run takes it over
  std::atomic<bool> quit_{false};
  std::atomic<bool> grabsDirty_{true};
  Mutex conflictsMutex_;
  std::vector<std::uint32_t> conflicts_ PW_GUARDED_BY(conflictsMutex_);

  // State below belongs to the thread in Run.
  Display* d_ = nullptr;
  Window root_ = 0;
  int xiOpcode_ = 0;
  CaptureSink* sink_ = nullptr;
  struct PendingMove {
    int sourceid = 0;
    Time serverTime = 0;
    std::int64_t when = 0;
    bool injected = false;
    std::int32_t dx = 0, dy = 0;
    std::optional<Point> queried;  // the pointer's position, once asked for
  };
  std::optional<PendingMove> pendingMove_;  // a raw motion waiting for its motion event
  bool userInput_ = false;  // a key or button of the user was handled since the grab look
  bool publish_ = false;    // the refusals changed and the sink has not been asked since
  x11::ServerTimeMap serverTime_;
  x11::Keymap keymap_;
  std::unordered_map<int, DeviceInfo> devices_;
  std::vector<int> grabKeyboards_;
  std::vector<int> grabPointers_;
  GrabSet lastWanted_;
  std::int64_t lastGrabTry_ = 0;
  std::set<int> grabbedKeys_;
  std::set<int> grabbedButtons_;
};

}  // namespace

std::unique_ptr<InputCapture> x11::CreateCapture() { return std::make_unique<X11Capture>(); }

}  // namespace pw::platform
