// Grab-and-relay: the kernel mode's way of seeing and swallowing the user's input.
//
// Every keyboard and pointing device is taken exclusively (so the compositor no longer reads
// it) and mirrored by a device of our own with the same capabilities. Each frame the device
// sends is converted into the capture records and shown to the sink; whatever the sink does not
// swallow is written unchanged to the mirror, from where the compositor reads it as before.
//
// The fate of a key or button is decided once, at its press: its auto-repeats and its release
// follow the press (a release whose press was relayed is relayed even if it would be swallowed
// now; one whose press was swallowed is swallowed). A device is only taken while none of its
// keys is down: a key held while the grab starts would stay pressed for the compositor, whose
// copy of the release would never arrive. When a device goes away, or the relay stops, every
// key and button pressed on its mirror is released there, so nothing stays held.
//
// Threads: one thread (the input thread) calls everything here; the sink is called on it and
// must not wait for anything slow, since the keyboard waits for it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "evdev_device.h"
#include "platform/capture.h"
#include "pointer_position.h"

namespace pw::platform::wayland {

struct RelayFigures {
  std::uint64_t seen = 0;       // events read from the user's devices (frame ends not counted)
  std::uint64_t swallowed = 0;  // key and button events kept from the compositor
  std::uint64_t relayed = 0;    // events written to the mirrors
};

class KernelRelay {
 public:
  KernelRelay(VirtualDeviceFactory& mirrors, CaptureSink& sink, PointerPosition& pointer);
  ~KernelRelay();
  KernelRelay(const KernelRelay&) = delete;
  KernelRelay& operator=(const KernelRelay&) = delete;

  // Takes over a keyboard or pointing device and answers its id; -1 (and the device is
  // closed) for anything else: our own devices, devices without keys or buttons, and devices
  // whose mirror cannot be made.
  int Attach(std::unique_ptr<EvdevDevice> device);
  // Reads and handles everything the device has queued. A device found gone is released and
  // forgotten (Attached turns false).
  void Service(int id);
  bool Attached(int id) const;
  bool Grabbed(int id) const;
  // (id, descriptor) of every attached device, for waiting.
  std::vector<std::pair<int, int>> PollFds() const;
  // Releases what is held on the mirrors, ends every grab and removes the mirrors. Also done
  // by the destructor; idempotent.
  void Shutdown();
  RelayFigures Figures() const { return figures_; }

 private:
  enum class Fate { Relayed, Swallowed };
  struct Entry {
    std::unique_ptr<EvdevDevice> device;
    std::unique_ptr<VirtualDevice> mirror;
    bool grabbed = false;
    bool dropping = false;               // the kernel lost events: skip to the next frame end
    std::vector<EvdevEvent> pending;     // the frame read so far
    std::map<std::uint16_t, Fate> down;  // keys and buttons pressed since the grab
  };

  void TryGrab(Entry& e);
  void HandleFrame(Entry& e);
  // Whether the key or button event goes on to the mirror.
  bool HandleKey(Entry& e, const EvdevEvent& ev);
  void Resync(Entry& e);
  // Releases everything pressed on the mirror; tells the sink of the releases when asked to.
  void ReleaseAll(Entry& e, bool tellSink);
  void Emit(Entry& e, std::vector<EvdevEvent>& frame);

  VirtualDeviceFactory& mirrors_;
  CaptureSink& sink_;
  PointerPosition& pointer_;
  std::map<int, Entry> entries_;
  int nextId_ = 1;
  RelayFigures figures_;
};

// Keyboards (letter or function keys) and pointing devices (a left button) are taken over.
bool IsRelayedKind(const DeviceDescription& d);

}  // namespace pw::platform::wayland
