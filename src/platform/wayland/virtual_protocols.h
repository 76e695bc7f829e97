// The two wlroots virtual input protocols, described for libwayland by hand: only the requests
// this program makes, in the protocols' published order (the opcodes), and no events (neither
// interface has any).
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace pw::platform::wayland::protocol {

extern const wl_interface kVirtualPointerManager;   // zwlr_virtual_pointer_manager_v1
extern const wl_interface kVirtualPointer;          // zwlr_virtual_pointer_v1
extern const wl_interface kVirtualKeyboardManager;  // zwp_virtual_keyboard_manager_v1
extern const wl_interface kVirtualKeyboard;         // zwp_virtual_keyboard_v1

// Opcodes.
enum PointerRequest : std::uint32_t {
  kPointerMotion = 0,          // time, dx (fixed), dy (fixed)
  kPointerMotionAbsolute = 1,  // time, x, y, x_extent, y_extent
  kPointerButton = 2,          // time, button, state
  kPointerAxis = 3,            // time, axis, value (fixed)
  kPointerFrame = 4,
  kPointerAxisSource = 5,    // source
  kPointerAxisStop = 6,      // time, axis
  kPointerAxisDiscrete = 7,  // time, axis, value (fixed), discrete
  kPointerDestroy = 8,
};
enum KeyboardRequest : std::uint32_t {
  kKeyboardKeymap = 0,     // format, fd, size
  kKeyboardKey = 1,        // time, key, state
  kKeyboardModifiers = 2,  // depressed, latched, locked, group
  kKeyboardDestroy = 3,
};
inline constexpr std::uint32_t kCreateVirtualPointer = 0;   // seat (nullable), new id
inline constexpr std::uint32_t kCreateVirtualKeyboard = 0;  // seat, new id

}  // namespace pw::platform::wayland::protocol
