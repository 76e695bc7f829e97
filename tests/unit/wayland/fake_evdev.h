// Fakes of the kernel device interfaces: devices whose reads, held keys and grab answers a
// test scripts, and mirrors that record what is written to them. The relay owns the objects;
// the test keeps the shared state to script and inspect them.
#pragma once

#include <linux/input-event-codes.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/wayland/evdev_device.h"

namespace pw::platform::wayland::fake {

struct DeviceState {
  std::deque<std::vector<EvdevEvent>> reads;  // one entry per Read
  std::set<std::uint16_t> held;
  std::set<std::uint16_t> heldAfterGrab;  // what HeldKeys answers once a grab was taken
  bool gone = false;
  bool refuseGrab = false;
  bool grabbed = false;
  bool closed = false;
};

class FakeDevice final : public EvdevDevice {
 public:
  FakeDevice(DeviceDescription d, std::shared_ptr<DeviceState> s)
      : description_(std::move(d)), state_(std::move(s)) {}
  ~FakeDevice() override { state_->closed = true; }
  const DeviceDescription& Description() const override { return description_; }
  int PollFd() const override { return -1; }
  ReadStatus Read(std::vector<EvdevEvent>& out) override {
    if (state_->gone) return ReadStatus::Gone;
    if (state_->reads.empty()) return ReadStatus::Empty;
    out.insert(out.end(), state_->reads.front().begin(), state_->reads.front().end());
    state_->reads.pop_front();
    return ReadStatus::Events;
  }
  bool Grab(bool on) override {
    if (on && state_->refuseGrab) return false;
    state_->grabbed = on;
    if (on && !state_->heldAfterGrab.empty()) {
      state_->held = state_->heldAfterGrab;
      state_->heldAfterGrab.clear();
    }
    return true;
  }
  std::vector<std::uint16_t> HeldKeys() override {
    return {state_->held.begin(), state_->held.end()};
  }

 private:
  DeviceDescription description_;
  std::shared_ptr<DeviceState> state_;
};

struct MirrorState {
  DeviceDescription description;
  std::vector<std::vector<EvdevEvent>> frames;  // one entry per Emit
  bool destroyed = false;
};

class FakeMirror final : public VirtualDevice {
 public:
  explicit FakeMirror(std::shared_ptr<MirrorState> s) : state_(std::move(s)) {}
  ~FakeMirror() override { state_->destroyed = true; }
  bool Emit(std::span<const EvdevEvent> events) override {
    state_->frames.emplace_back(events.begin(), events.end());
    return true;
  }

 private:
  std::shared_ptr<MirrorState> state_;
};

class FakeMirrorFactory final : public VirtualDeviceFactory {
 public:
  std::unique_ptr<VirtualDevice> Create(const DeviceDescription& d) override {
    if (fail) return nullptr;
    auto state = std::make_shared<MirrorState>();
    state->description = d;
    created.push_back(state);
    return std::make_unique<FakeMirror>(state);
  }
  bool fail = false;
  std::vector<std::shared_ptr<MirrorState>> created;
};

inline DeviceDescription Keyboard(std::string name = "AT keyboard") {
  DeviceDescription d;
  d.name = std::move(name);
  for (std::uint16_t c = KEY_ESC; c <= KEY_F12; ++c) d.keys.push_back(c);
  return d;
}

inline DeviceDescription Mouse(std::string name = "USB mouse") {
  DeviceDescription d;
  d.name = std::move(name);
  d.keys = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA};
  d.rels = {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL};
  return d;
}

}  // namespace pw::platform::wayland::fake
