// The kernel's devices behind the interfaces of evdev_device.h: event nodes under /dev/input
// and uinput devices.
#pragma once

#include <memory>
#include <string>

#include "evdev_device.h"

namespace pw::platform::wayland {

// Opens an event node for reading without blocking; null when it cannot be opened.
std::unique_ptr<EvdevDevice> OpenEvdevDevice(const std::string& path);

// Devices made through /dev/uinput.
std::unique_ptr<VirtualDeviceFactory> CreateUinputFactory();

// The folder of the event nodes and the uinput node.
std::string InputDeviceDir();
std::string UinputPath();

// Whether kernel mode can run: uinput may be written and at least one event node read.
bool KernelInputAccessible();

}  // namespace pw::platform::wayland
