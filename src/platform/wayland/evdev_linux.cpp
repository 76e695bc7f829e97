#include "evdev_linux.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace pw::platform::wayland {
namespace {

using Fd = UniqueFd;

// The codes whose bits are set in the kernel's bitmap answer for event type `type`.
std::vector<std::uint16_t> ReadBits(int fd, unsigned type, unsigned count) {
  std::vector<unsigned char> bits((count + 7) / 8, 0);
  const int request = type == 0 ? EVIOCGBIT(0, bits.size()) : EVIOCGBIT(type, bits.size());
  std::vector<std::uint16_t> codes;
  if (ioctl(fd, request, bits.data()) < 0) return codes;
  for (unsigned code = 0; code < count; ++code) {
    if (bits[code / 8] & (1u << (code % 8))) codes.push_back(static_cast<std::uint16_t>(code));
  }
  return codes;
}

// The kernel's name of the input device an event node belongs to ("input17"), found from the
// opened node itself: sysfs's entry for its device number links to the input device.
std::string SysnameOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  const std::string link = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                           std::to_string(minor(st.st_rdev)) + "/device";
  char target[512];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string path(target, static_cast<std::size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

DeviceDescription Describe(int fd) {
  DeviceDescription d;
  d.sysname = SysnameOf(fd);
  char name[256] = {};
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0) d.name = name;
  input_id id{};
  if (ioctl(fd, EVIOCGID, &id) >= 0) {
    d.bustype = id.bustype;
    d.vendor = id.vendor;
    d.product = id.product;
    d.version = id.version;
  }
  const std::vector<std::uint16_t> types = ReadBits(fd, 0, EV_CNT);
  auto has = [&](unsigned t) {
    for (std::uint16_t x : types) {
      if (x == t) return true;
    }
    return false;
  };
  if (has(EV_KEY)) d.keys = ReadBits(fd, EV_KEY, KEY_CNT);
  if (has(EV_REL)) d.rels = ReadBits(fd, EV_REL, REL_CNT);
  if (has(EV_ABS)) {
    for (std::uint16_t code : ReadBits(fd, EV_ABS, ABS_CNT)) {
      input_absinfo info{};
      if (ioctl(fd, EVIOCGABS(code), &info) < 0) continue;
      d.abs.push_back(
          AbsAxis{code, info.minimum, info.maximum, info.fuzz, info.flat, info.resolution});
    }
  }
  std::vector<unsigned char> props((INPUT_PROP_CNT + 7) / 8, 0);
  if (ioctl(fd, EVIOCGPROP(props.size()), props.data()) >= 0) {
    for (unsigned p = 0; p < INPUT_PROP_CNT; ++p) {
      if (props[p / 8] & (1u << (p % 8))) d.props.push_back(static_cast<std::uint16_t>(p));
    }
  }
  return d;
}

class LinuxEvdevDevice final : public EvdevDevice {
 public:
  explicit LinuxEvdevDevice(int fd) : fd_(fd), description_(Describe(fd)) {}
  ~LinuxEvdevDevice() override {
    // Closing ends a grab too; saying so first keeps the order obvious.
    if (grabbed_) ioctl(fd_.get(), EVIOCGRAB, 0);
  }
  const DeviceDescription& Description() const override { return description_; }
  int PollFd() const override { return fd_.get(); }
  ReadStatus Read(std::vector<EvdevEvent>& out) override {
    input_event buffer[64];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return any ? ReadStatus::Events : ReadStatus::Empty;
        return ReadStatus::Gone;  // ENODEV once unplugged; anything else ends it as well
      }
      if (n == 0) return ReadStatus::Gone;
      const std::size_t count = static_cast<std::size_t>(n) / sizeof(input_event);
      for (std::size_t i = 0; i < count; ++i) {
        out.push_back(EvdevEvent{buffer[i].type, buffer[i].code, buffer[i].value});
      }
      any = true;
    }
  }
  bool Grab(bool on) override {
    if (ioctl(fd_.get(), EVIOCGRAB, on ? 1 : 0) < 0) return false;
    grabbed_ = on;
    return true;
  }
  std::vector<std::uint16_t> HeldKeys() override {
    std::vector<std::uint16_t> held;
    unsigned char bits[(KEY_CNT + 7) / 8] = {};
    if (ioctl(fd_.get(), EVIOCGKEY(sizeof bits), bits) < 0) return held;
    for (unsigned code = 0; code < KEY_CNT; ++code) {
      if (bits[code / 8] & (1u << (code % 8))) held.push_back(static_cast<std::uint16_t>(code));
    }
    return held;
  }

 private:
  Fd fd_;
  DeviceDescription description_;
  bool grabbed_ = false;
};

class UinputDevice final : public VirtualDevice {
 public:
  explicit UinputDevice(int fd) : fd_(fd) {}
  ~UinputDevice() override {
    ioctl(fd_.get(), UI_DEV_DESTROY);
    ForgetOwnDevice(sysname_);
  }
  // Once created: the kernel's name of the device, remembered as one of ours.
  void Created() {
    char name[64] = {};
    if (ioctl(fd_.get(), UI_GET_SYSNAME(sizeof name - 1), name) >= 0) sysname_ = name;
    RememberOwnDevice(sysname_);
  }
  bool Emit(std::span<const EvdevEvent> events) override {
    std::vector<input_event> raw(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      raw[i] = input_event{};
      raw[i].type = events[i].type;
      raw[i].code = events[i].code;
      raw[i].value = events[i].value;
    }
    const char* p = reinterpret_cast<const char*>(raw.data());
    std::size_t left = raw.size() * sizeof(input_event);
    while (left > 0) {
      const ssize_t n = ::write(fd_.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  Fd fd_;
  std::string sysname_;
};

class UinputFactory final : public VirtualDeviceFactory {
 public:
  std::unique_ptr<VirtualDevice> Create(const DeviceDescription& d) override {
    const int fd = ::open(UinputPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto device = std::make_unique<UinputDevice>(fd);  // owns fd from here on
    bool ok = true;
    auto set = [&](unsigned long request, unsigned long value) {
      ok = ok && ioctl(fd, request, value) >= 0;
    };
    set(UI_SET_EVBIT, EV_SYN);
    if (!d.keys.empty()) set(UI_SET_EVBIT, EV_KEY);
    for (std::uint16_t k : d.keys) set(UI_SET_KEYBIT, k);
    if (!d.rels.empty()) set(UI_SET_EVBIT, EV_REL);
    for (std::uint16_t r : d.rels) set(UI_SET_RELBIT, r);
    if (!d.abs.empty()) set(UI_SET_EVBIT, EV_ABS);
    for (const AbsAxis& a : d.abs) set(UI_SET_ABSBIT, a.code);
    for (std::uint16_t p : d.props) set(UI_SET_PROPBIT, p);
    for (const AbsAxis& a : d.abs) {
      uinput_abs_setup abs{};
      abs.code = a.code;
      abs.absinfo.minimum = a.minimum;
      abs.absinfo.maximum = a.maximum;
      abs.absinfo.fuzz = a.fuzz;
      abs.absinfo.flat = a.flat;
      abs.absinfo.resolution = a.resolution;
      ok = ok && ioctl(fd, UI_ABS_SETUP, &abs) >= 0;
    }
    uinput_setup setup{};
    setup.id.bustype = d.bustype ? d.bustype : BUS_VIRTUAL;
    setup.id.vendor = d.vendor;
    setup.id.product = d.product;
    setup.id.version = d.version;
    std::strncpy(setup.name, d.name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
    if (!ok) return nullptr;
    device->Created();
    return device;
  }
};

}  // namespace

std::unique_ptr<EvdevDevice> OpenEvdevDevice(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxEvdevDevice>(fd);
}

std::unique_ptr<VirtualDeviceFactory> CreateUinputFactory() {
  return std::make_unique<UinputFactory>();
}

std::string InputDeviceDir() { return "/dev/input"; }
std::string UinputPath() { return "/dev/uinput"; }

bool KernelInputAccessible() {
  if (::access(UinputPath().c_str(), W_OK) != 0) return false;
  DIR* dir = ::opendir(InputDeviceDir().c_str());
  if (!dir) return false;
  bool readable = false;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
    const std::string path = InputDeviceDir() + "/" + entry->d_name;
    if (::access(path.c_str(), R_OK) == 0) {
      readable = true;
      break;
    }
  }
  ::closedir(dir);
  return readable;
}

}  // namespace pw::platform::wayland
