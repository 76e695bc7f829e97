// The kernel's input devices as the Wayland backend's kernel mode sees them.
//
// Three small operations interfaces stand between the relay logic and the kernel: a readable
// device node (/dev/input/event*: read, grab, capabilities, keys held), a device of our own
// that the kernel passes on as if it were hardware (uinput), and the factory of the latter.
// The real ones live in evdev_linux.cpp; tests drive the relay through fakes of the same
// interfaces. Events keep the kernel's own types and codes (linux/input-event-codes.h); they
// are converted into the capture records only in the relay.
//
// Threads: a device belongs to the thread that services it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pw::platform::wayland {

// One event of the kernel's stream: a frame of them ends with EV_SYN/SYN_REPORT.
struct EvdevEvent {
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
  bool operator==(const EvdevEvent&) const = default;
};

struct AbsAxis {
  std::uint16_t code = 0;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t fuzz = 0;
  std::int32_t flat = 0;
  std::int32_t resolution = 0;
};

// What a device reports about itself: enough to tell keyboards from mice and to create a
// mirror with the same capabilities.
struct DeviceDescription {
  std::string name;
  std::uint16_t bustype = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t version = 0;
  std::vector<std::uint16_t> keys;   // EV_KEY codes, keyboard keys and buttons alike
  std::vector<std::uint16_t> rels;   // EV_REL codes
  std::vector<AbsAxis> abs;          // EV_ABS axes with their ranges
  std::vector<std::uint16_t> props;  // INPUT_PROP_* bits
  // The kernel's own name of the input device ("input17"); empty when it is not known.
  std::string sysname;

  bool HasKey(std::uint16_t code) const;
  bool HasRel(std::uint16_t code) const;
};

class EvdevDevice {
 public:
  enum class ReadStatus { Events, Empty, Gone };

  virtual ~EvdevDevice() = default;
  virtual const DeviceDescription& Description() const = 0;
  // The descriptor to wait on for readability; -1 when there is none (fakes).
  virtual int PollFd() const = 0;
  // Appends what the device has queued without waiting. Gone: the device was unplugged.
  virtual ReadStatus Read(std::vector<EvdevEvent>& out) = 0;
  // Exclusive access: while grabbed, no other reader (the compositor) sees the device's events.
  // False when the grab could not be taken (another program holds it) or released.
  virtual bool Grab(bool on) = 0;
  // EV_KEY codes the device reports as down right now.
  virtual std::vector<std::uint16_t> HeldKeys() = 0;
};

// A device of our own: what it emits reaches the compositor like hardware input.
class VirtualDevice {
 public:
  virtual ~VirtualDevice() = default;
  // Writes the events as they are (the caller ends frames with SYN_REPORT); false on failure.
  virtual bool Emit(std::span<const EvdevEvent> events) = 0;
};

class VirtualDeviceFactory {
 public:
  virtual ~VirtualDeviceFactory() = default;
  // A device with the description's name, identity and capabilities; null on failure.
  virtual std::unique_ptr<VirtualDevice> Create(const DeviceDescription& description) = 0;
};

// The devices this program creates carry this prefix in their names; they are never grabbed
// or observed, so what the program injects is not taken for the user's input. A name is
// anyone's to copy, so a device whose kernel name is known counts as ours only when this
// process made it (RememberOwnDevice with that name, until ForgetOwnDevice); the prefix alone
// decides only for a device whose kernel name is not known. Safe from any thread.
inline constexpr char kOwnDevicePrefix[] = "Pulsewright ";
bool IsOwnDevice(const DeviceDescription& d);
void RememberOwnDevice(const std::string& sysname);
void ForgetOwnDevice(const std::string& sysname);

}  // namespace pw::platform::wayland
