// The Wayland backend's kernel mode: input observed and swallowed by grab-and-relay on the
// event nodes, injected through long-lived uinput devices (a keyboard, a relative mouse and an
// absolute pointer, the last so that a click can land on a given point).
//
// It needs read access to /dev/input/event* and write access to /dev/uinput: the udev rule
// shipped with the program (for the user at the seat, through uaccess) or membership of the
// input group; the program never asks for more.
// Nothing is left behind on any exit: the relay releases what it pressed and ends its grabs
// when it stops, and if the process dies the kernel ends the grabs with the descriptors and
// releases the keys of the uinput devices it removes.
#pragma once

#include <memory>

#include "platform/capture.h"
#include "platform/input.h"

namespace pw::platform::wayland {

struct KernelInputPair {
  std::unique_ptr<Input> input;
  std::unique_ptr<InputCapture> capture;
};

// The injector and the capture of kernel mode, sharing the followed pointer position. The
// screen size comes from the compositor's outputs (WAYLAND_DISPLAY), when there is one.
KernelInputPair CreateKernelInput();

}  // namespace pw::platform::wayland
