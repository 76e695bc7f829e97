#include "kernel_mode.h"

#include <dirent.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "evdev_keys.h"
#include "evdev_linux.h"
#include "injected_records.h"
#include "kernel_relay.h"
#include "platform/gio/session_lock.h"
#include "platform/keys.h"
#include "platform/mutex.h"
#include "pointer_position.h"
#include "wayland_outputs.h"

namespace pw::platform::wayland {
namespace {

// The absolute pointer's range: the records' own normalised range.
constexpr std::int32_t kAbsMax = 65535;

bool IsEventNode(const char* name) { return std::strncmp(name, "event", 5) == 0; }

// Observes and swallows through the relay until RequestQuit.
class KernelCapture final : public InputCapture {
 public:
  explicit KernelCapture(std::shared_ptr<PointerPosition> pointer)
      : pointer_(std::move(pointer)), quitFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~KernelCapture() override {
    if (quitFd_ >= 0) ::close(quitFd_);
  }

  void Run(CaptureSink& sink) override {
    if (quitFd_ < 0) return;
    std::unique_ptr<VirtualDeviceFactory> mirrors = CreateUinputFactory();
    KernelRelay relay(*mirrors, sink, *pointer_);
    const std::string dir = InputDeviceDir();
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0) inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE);
    // Node name -> relay id, or -1 for a device looked at and left alone. A node that could
    // not be opened is not remembered: udev may be about to give it its permissions.
    std::map<std::string, int> nodes;
    auto consider = [&](const std::string& name) {
      if (!IsEventNode(name.c_str()) || nodes.count(name)) return;
      std::unique_ptr<EvdevDevice> device = OpenEvdevDevice(dir + "/" + name);
      if (device) nodes[name] = relay.Attach(std::move(device));
    };
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* entry = ::readdir(d)) consider(entry->d_name);
      ::closedir(d);
    }

    // The lock screen reads the same keyboards through the relay: while the session is locked
    // the engine swallows and records nothing and starts no tool.
    gio::SessionLockWatch lockWatch;
    while (!quit_.load()) {
      std::vector<pollfd> fds{{quitFd_, POLLIN, 0}, {watch, POLLIN, 0}};
      std::vector<int> ids;
      for (auto [id, fd] : relay.PollFds()) {
        fds.push_back({fd, POLLIN, 0});
        ids.push_back(id);
      }
      int timeout = -1;
      lockWatch.Prepare(fds, timeout);
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR) break;
        for (pollfd& f : fds) f.revents = 0;
      }
      if (fds[0].revents) break;
      for (bool locked : lockWatch.Dispatch(fds)) {
        if (locked) {
          sink.OnSessionLocked();
        } else {
          sink.OnSessionUnlocked();
        }
      }
      if (fds[1].revents & POLLIN) {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
          if (ev->len > 0) {
            const std::string name = ev->name;
            if (ev->mask & IN_DELETE) {
              // A device the relay still holds is released when its read reports it gone.
              if (auto it = nodes.find(name); it != nodes.end() && !relay.Attached(it->second)) {
                nodes.erase(it);
              }
            } else {
              consider(name);
            }
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!fds[i + 2].revents) continue;
        relay.Service(ids[i]);
        if (!relay.Attached(ids[i])) {
          for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            if (it->second == ids[i]) {
              nodes.erase(it);
              break;
            }
          }
        }
      }
    }
    relay.Shutdown();
    if (watch >= 0) ::close(watch);
  }

  // Every device is relayed whatever the hooks may swallow, so nothing is to be redone.
  void RequestGrabUpdate() override {}

  void RequestQuit() override {
    quit_ = true;
    if (quitFd_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(quitFd_, &one, sizeof one);
    }
  }

  // A grab another program holds on a device keeps it from the relay as a whole, not from
  // single keys: no per-key conflicts to report.
  std::vector<std::uint32_t> HotkeyConflicts() override { return {}; }

 private:
  std::shared_ptr<PointerPosition> pointer_;
  int quitFd_;
  std::atomic<bool> quit_{false};
};

DeviceDescription InjectingKeyboard() {
  DeviceDescription d;
  d.name = std::string(kOwnDevicePrefix) + "keyboard";
  d.bustype = BUS_VIRTUAL;
  d.keys = KnownEvdevKeys();
  return d;
}

// Compositors using libinput take a button that is released and pressed again within some
// 25 ms on one device for a bouncing switch and drop the pair: fast clicking from one device
// would lose most clicks. The buttons are therefore pressed on several mice in turn, so that
// each one's next press comes long after its last release (8 devices: 40 ms apart at the
// auto-clicker's 5 ms).
constexpr int kClickDevices = 8;

DeviceDescription InjectingMouse(int index) {
  DeviceDescription d;
  d.name = std::string(kOwnDevicePrefix) + "mouse" + (index ? " " + std::to_string(index) : "");
  d.bustype = BUS_VIRTUAL;
  d.keys = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA};
  d.rels = {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL};
  return d;
}

// Reported as a mouse with absolute axes (the kind a virtual machine's tablet is): the
// compositor maps its range onto the whole desktop.
DeviceDescription InjectingAbsolutePointer() {
  DeviceDescription d;
  d.name = std::string(kOwnDevicePrefix) + "absolute pointer";
  d.bustype = BUS_VIRTUAL;
  d.keys = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE};
  d.abs = {AbsAxis{ABS_X, 0, kAbsMax, 0, 0, 0}, AbsAxis{ABS_Y, 0, kAbsMax, 0, 0, 0}};
  return d;
}

// Back from the records' 0..65535 to pixels, as the tools computed dx = x * 65536 / width.
std::int32_t ToPixels(std::int32_t normalised, std::int32_t size) {
  if (size <= 0) return 0;
  const std::int64_t scaled = static_cast<std::int64_t>(normalised) * size;
  return static_cast<std::int32_t>((scaled + (scaled >= 0 ? 32768 : -32768)) / 65536);
}

// The absolute axis value whose position is the middle of pixel `p`: the compositor scales
// the value by size / (range + 1), and the middle keeps rounding from landing a pixel short.
std::int32_t ToAxis(std::int32_t p, std::int32_t size) {
  if (size <= 0) return 0;
  const std::int64_t v = ((2 * static_cast<std::int64_t>(p) + 1) * (kAbsMax + 1)) / (2 * size);
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, kAbsMax));
}

class KernelInjector final : public Input {
 public:
  explicit KernelInjector(std::shared_ptr<PointerPosition> pointer)
      : pointer_(std::move(pointer)), factory_(CreateUinputFactory()) {
    keyboard_ = factory_->Create(InjectingKeyboard());
    mouse_ = factory_->Create(InjectingMouse(0));
    for (int i = 1; i <= kClickDevices; ++i) {
      if (auto clicker = factory_->Create(InjectingMouse(i)))
        clickers_.push_back(std::move(clicker));
    }
    absolute_ = factory_->Create(InjectingAbsolutePointer());
    const ScreenSize size = QueryOutputSize();
    pointer_->SetBounds(size);
    pointer_->MoveTo({size.width / 2, size.height / 2});
  }

  ~KernelInjector() override {
    // Whatever a stopped tool left pressed goes up before the devices go away. (If the
    // process dies instead, the kernel releases the keys of the devices it removes.)
    ReleaseHeld();
  }

  void ReleaseHeld() override {
    MutexLock lock(mutex_);
    for (auto& [device, codes] : held_) {
      std::vector<EvdevEvent> up;
      for (std::uint16_t code : codes) up.push_back({EV_KEY, code, 0});
      codes.clear();
      Emit(*device, up);
    }
  }

  void Send(const InputRecord& r) override {
    MutexLock lock(mutex_);
    if (r.type == InputType::Keyboard) {
      if (keyboard_ && r.scanCode != 0) {
        std::vector<EvdevEvent> frame{Key(*keyboard_, r.scanCode, !(r.flags & kKeyUp))};
        Emit(*keyboard_, frame);
      }
      return;
    }
    SendMouse(r);
  }

  Point CursorPos() override { return pointer_->Get(); }
  ScreenSize PrimaryScreenSize() override { return pointer_->Bounds(); }

  // The position followed so far starts as a guess (the middle of the screen): the pointer is
  // put there, and the physical mice's motion keeps the two together from then on.
  bool SettlePointer() override {
    MutexLock lock(mutex_);
    const ScreenSize size = pointer_->Bounds();
    if (!absolute_ || size.width <= 0 || size.height <= 0) return false;
    const Point p = pointer_->Get();
    std::vector<EvdevEvent> frame{{EV_ABS, ABS_X, ToAxis(p.x, size.width)},
                                  {EV_ABS, ABS_Y, ToAxis(p.y, size.height)}};
    Emit(*absolute_, frame);
    return true;
  }

  std::uint16_t ScanCodeOf(std::uint32_t vk) override { return InjectedKeyCodeOf(vk); }

  // GTK's default; a Wayland desktop keeps its own setting out of reach of the input thread.
  std::uint32_t DoubleClickTimeMs() override { return 400; }

 private:
  // Remembers what is down so that it can be released at the end.
  EvdevEvent Key(VirtualDevice& device, std::uint16_t code, bool down) PW_REQUIRES(mutex_) {
    if (down) {
      held_[&device].insert(code);
    } else {
      held_[&device].erase(code);
    }
    return EvdevEvent{EV_KEY, code, down ? 1 : 0};
  }

  // A press goes to the next of the clicking mice, its release to the same one.
  void Button(std::uint16_t code, bool down) PW_REQUIRES(mutex_) {
    VirtualDevice* device = mouse_.get();
    if (down && !clickers_.empty()) {
      device = clickers_[nextClicker_++ % clickers_.size()].get();
      buttonDevice_[code] = device;
    } else if (!down) {
      if (auto it = buttonDevice_.find(code); it != buttonDevice_.end()) {
        device = it->second;
        buttonDevice_.erase(it);
      }
    }
    std::vector<EvdevEvent> frame{Key(*device, code, down)};
    Emit(*device, frame);
  }

  void Emit(VirtualDevice& device, std::vector<EvdevEvent>& frame) {
    if (frame.empty()) return;
    frame.push_back(EvdevEvent{EV_SYN, SYN_REPORT, 0});
    device.Emit(frame);
  }

  void SendMouse(const InputRecord& r) PW_REQUIRES(mutex_) {
    if ((r.flags & kMouseMove) && (r.flags & kMouseAbsolute) && absolute_) {
      const ScreenSize size = pointer_->Bounds();
      const Point p{ToPixels(r.dx, size.width), ToPixels(r.dy, size.height)};
      pointer_->MoveTo(p);
      std::vector<EvdevEvent> frame{{EV_ABS, ABS_X, ToAxis(p.x, size.width)},
                                    {EV_ABS, ABS_Y, ToAxis(p.y, size.height)}};
      Emit(*absolute_, frame);
    }
    if (!mouse_) return;
    std::vector<EvdevEvent> frame;
    if ((r.flags & kMouseMove) && !(r.flags & kMouseAbsolute) && (r.dx != 0 || r.dy != 0)) {
      pointer_->MoveBy(r.dx, r.dy);
      if (r.dx) frame.push_back({EV_REL, REL_X, r.dx});
      if (r.dy) frame.push_back({EV_REL, REL_Y, r.dy});
    }
    Emit(*mouse_, frame);
    frame.clear();
    for (const ButtonChange& c : ButtonChangesOf(r)) Button(c.code, c.down);
    auto wheel = [&](std::int32_t& remainder, std::uint16_t axis) {
      const auto delta = static_cast<std::int32_t>(r.mouseData);
      if (const std::int32_t notches = TakeWheelNotches(remainder, delta)) {
        frame.push_back({EV_REL, axis, notches});
      }
    };
    if (r.flags & kMouseWheel) wheel(wheelRemainder_, REL_WHEEL);
    if (r.flags & kMouseHWheel) wheel(hwheelRemainder_, REL_HWHEEL);
    Emit(*mouse_, frame);
  }

  std::shared_ptr<PointerPosition> pointer_;
  std::unique_ptr<VirtualDeviceFactory> factory_;
  // The devices, made by the constructor and constant after it; what is sent through them is
  // sent under mutex_.
  std::unique_ptr<VirtualDevice> keyboard_;
  std::unique_ptr<VirtualDevice> mouse_;
  std::unique_ptr<VirtualDevice> absolute_;
  std::vector<std::unique_ptr<VirtualDevice>> clickers_;
  Mutex mutex_;
  std::size_t nextClicker_ PW_GUARDED_BY(mutex_) = 0;
  // The device each held button is on.
  std::map<std::uint16_t, VirtualDevice*> buttonDevice_ PW_GUARDED_BY(mutex_);
  std::map<VirtualDevice*, std::set<std::uint16_t>> held_ PW_GUARDED_BY(mutex_);
  std::int32_t wheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
  std::int32_t hwheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
};

}  // namespace

KernelInputPair CreateKernelInput() {
  auto pointer = std::make_shared<PointerPosition>();
  KernelInputPair pair;
  pair.input = std::make_unique<KernelInjector>(pointer);
  pair.capture = std::make_unique<KernelCapture>(pointer);
  return pair;
}

}  // namespace pw::platform::wayland
