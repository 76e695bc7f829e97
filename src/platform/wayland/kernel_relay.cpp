#include "kernel_relay.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <set>
#include <string>

#include "evdev_keys.h"
#include "platform/mutex.h"

namespace pw::platform::wayland {
namespace {

// Kernel mode cannot tell which program's window is under the pointer.
struct NoWindowQuery final : WindowQuery {
  bool IsOwnWindowAt(Point) override { return false; }
};

constexpr std::int32_t kWheelStep = 120;

bool IsButtonCode(std::uint16_t code) { return code >= BTN_MISC && code < KEY_OK; }

}  // namespace

bool DeviceDescription::HasKey(std::uint16_t code) const {
  return std::find(keys.begin(), keys.end(), code) != keys.end();
}

bool DeviceDescription::HasRel(std::uint16_t code) const {
  return std::find(rels.begin(), rels.end(), code) != rels.end();
}

namespace {

Mutex ownDevicesMutex;
std::set<std::string>& OwnDevices() PW_REQUIRES(ownDevicesMutex) {
  static std::set<std::string> names;
  return names;
}

}  // namespace

bool IsOwnDevice(const DeviceDescription& d) {
  if (d.sysname.empty()) return d.name.rfind(kOwnDevicePrefix, 0) == 0;
  MutexLock lock(ownDevicesMutex);
  return OwnDevices().count(d.sysname) != 0;
}

void RememberOwnDevice(const std::string& sysname) {
  if (sysname.empty()) return;
  MutexLock lock(ownDevicesMutex);
  OwnDevices().insert(sysname);
}

void ForgetOwnDevice(const std::string& sysname) {
  MutexLock lock(ownDevicesMutex);
  OwnDevices().erase(sysname);
}

bool IsRelayedKind(const DeviceDescription& d) {
  const bool keyboard = d.HasKey(KEY_A) || d.HasKey(KEY_F1) || d.HasKey(KEY_ENTER);
  return keyboard || d.HasKey(BTN_LEFT);
}

KernelRelay::KernelRelay(VirtualDeviceFactory& mirrors, CaptureSink& sink, PointerPosition& pointer)
    : mirrors_(mirrors), sink_(sink), pointer_(pointer) {}

KernelRelay::~KernelRelay() { Shutdown(); }

int KernelRelay::Attach(std::unique_ptr<EvdevDevice> device) {
  if (!device) return -1;
  const DeviceDescription& d = device->Description();
  if (IsOwnDevice(d) || !IsRelayedKind(d)) return -1;
  DeviceDescription mirrored = d;
  mirrored.name = (std::string(kOwnDevicePrefix) + "relay: " + d.name).substr(0, 79);
  Entry e;
  e.mirror = mirrors_.Create(mirrored);
  // Without a mirror the device's input would have nowhere to go: leave it to the compositor.
  if (!e.mirror) return -1;
  e.device = std::move(device);
  const int id = nextId_++;
  Entry& placed = entries_.emplace(id, std::move(e)).first->second;
  TryGrab(placed);
  return id;
}

void KernelRelay::TryGrab(Entry& e) {
  if (e.grabbed || !e.device->HeldKeys().empty()) return;
  if (!e.device->Grab(true)) return;
  // A key that went down between the look and the grab was seen by the compositor: let the
  // device go again until it is up.
  if (!e.device->HeldKeys().empty()) {
    e.device->Grab(false);
    return;
  }
  e.grabbed = true;
  e.pending.clear();
  e.down.clear();
}

bool KernelRelay::Attached(int id) const { return entries_.count(id) != 0; }

bool KernelRelay::Grabbed(int id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.grabbed;
}

std::vector<std::pair<int, int>> KernelRelay::PollFds() const {
  std::vector<std::pair<int, int>> fds;
  for (const auto& [id, e] : entries_) fds.emplace_back(id, e.device->PollFd());
  return fds;
}

void KernelRelay::Service(int id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  std::vector<EvdevEvent> events;
  if (e.device->Read(events) == EvdevDevice::ReadStatus::Gone) {
    ReleaseAll(e, true);
    if (e.grabbed) e.device->Grab(false);
    entries_.erase(it);
    return;
  }
  if (!e.grabbed) {
    // The compositor still reads this device and has these events; we only wait until it may
    // be taken.
    TryGrab(e);
    return;
  }
  for (const EvdevEvent& ev : events) {
    if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
      e.dropping = true;
      e.pending.clear();
      continue;
    }
    if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
      if (e.dropping) {
        e.dropping = false;
        Resync(e);
      } else {
        HandleFrame(e);
      }
      e.pending.clear();
      continue;
    }
    if (!e.dropping) e.pending.push_back(ev);
  }
}

void KernelRelay::HandleFrame(Entry& e) {
  std::vector<EvdevEvent> out;
  std::int32_t dx = 0, dy = 0;
  for (const EvdevEvent& ev : e.pending) {
    // Scan codes only describe the key events beside them; the mirror reports none.
    if (ev.type == EV_MSC) continue;
    ++figures_.seen;
    if (ev.type == EV_REL && ev.code == REL_X) dx += ev.value;
    if (ev.type == EV_REL && ev.code == REL_Y) dy += ev.value;
  }
  // Motion first: a button pressed in the same frame happened where the pointer went.
  if (dx != 0 || dy != 0) {
    pointer_.MoveBy(dx, dy);
    sink_.OnRawMotion(RawMotionEvent{dx, dy, false});
    NoWindowQuery windows;
    sink_.OnMouse(MouseHookEvent{MouseAction::Move, 0, pointer_.Get(), 0, false}, windows);
  }
  for (const EvdevEvent& ev : e.pending) {
    if (ev.type == EV_MSC) continue;
    if (ev.type == EV_KEY) {
      if (!HandleKey(e, ev)) {
        ++figures_.swallowed;
        continue;
      }
    } else if (ev.type == EV_REL && (ev.code == REL_WHEEL || ev.code == REL_HWHEEL)) {
      NoWindowQuery windows;
      const MouseAction action = ev.code == REL_WHEEL ? MouseAction::Wheel : MouseAction::HWheel;
      sink_.OnMouse(MouseHookEvent{action, 0, pointer_.Get(), ev.value * kWheelStep, false},
                    windows);
    }
    out.push_back(ev);
  }
  Emit(e, out);
}

bool KernelRelay::HandleKey(Entry& e, const EvdevEvent& ev) {
  const std::uint16_t code = ev.code;
  const std::uint32_t button = ButtonOfEvdev(code);
  const std::uint32_t vk = IsButtonCode(code) ? 0 : VkOfEvdevKey(code);
  NoWindowQuery windows;
  auto tell = [&](bool press) {
    if (vk != 0) return sink_.OnKey(KeyHookEvent{vk, press, false});
    if (button != 0) {
      const MouseAction action = press ? MouseAction::ButtonDown : MouseAction::ButtonUp;
      return sink_.OnMouse(MouseHookEvent{action, button, pointer_.Get(), 0, false}, windows);
    }
    return false;  // nothing the sink knows: always passed on
  };
  auto it = e.down.find(code);
  switch (ev.value) {
    case 1: {
      if (it != e.down.end()) return it->second == Fate::Relayed;
      const bool swallow = tell(true);
      e.down.emplace(code, swallow ? Fate::Swallowed : Fate::Relayed);
      return !swallow;
    }
    case 0: {
      tell(false);
      if (it == e.down.end()) return false;  // its press was never ours to pass on
      const bool relay = it->second == Fate::Relayed;
      e.down.erase(it);
      return relay;
    }
    default:  // auto-repeat: the hooks see a further press; its fate is the first press's
      if (vk != 0) sink_.OnKey(KeyHookEvent{vk, true, false});
      return it != e.down.end() && it->second == Fate::Relayed;
  }
}

void KernelRelay::Resync(Entry& e) {
  // Events were lost: whatever the device no longer holds was released meanwhile.
  const std::vector<std::uint16_t> held = e.device->HeldKeys();
  std::vector<EvdevEvent> out;
  std::vector<std::uint16_t> gone;
  for (const auto& [code, fate] : e.down) {
    if (std::find(held.begin(), held.end(), code) == held.end()) gone.push_back(code);
  }
  for (std::uint16_t code : gone) {
    const EvdevEvent release{EV_KEY, code, 0};
    if (HandleKey(e, release)) out.push_back(release);
  }
  Emit(e, out);
}

void KernelRelay::ReleaseAll(Entry& e, bool tellSink) {
  std::vector<EvdevEvent> out;
  std::vector<std::uint16_t> codes;
  for (const auto& [code, fate] : e.down) codes.push_back(code);
  for (std::uint16_t code : codes) {
    const EvdevEvent release{EV_KEY, code, 0};
    if (tellSink) {
      if (HandleKey(e, release)) out.push_back(release);
    } else if (e.down[code] == Fate::Relayed) {
      out.push_back(release);
    }
  }
  e.down.clear();
  Emit(e, out);
}

void KernelRelay::Emit(Entry& e, std::vector<EvdevEvent>& frame) {
  if (frame.empty() || !e.mirror) return;
  figures_.relayed += frame.size();
  frame.push_back(EvdevEvent{EV_SYN, SYN_REPORT, 0});
  e.mirror->Emit(frame);
}

void KernelRelay::Shutdown() {
  for (auto& [id, e] : entries_) {
    ReleaseAll(e, false);
    if (e.grabbed) e.device->Grab(false);
    e.grabbed = false;
    e.mirror.reset();
  }
  entries_.clear();
}

}  // namespace pw::platform::wayland
