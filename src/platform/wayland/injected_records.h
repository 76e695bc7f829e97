// How the Wayland injectors (kernel devices, the compositor's protocols, the desktop portal)
// read one InputRecord: the kernel codes its keys and buttons go out as, its wheel in whole
// notches and its absolute position in pixels. One reading for all three, so that a record means
// the same whichever way it is sent.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/input.h"

namespace pw::platform::wayland {

// The kernel key code a tool's key is sent as (Input::ScanCodeOf): 0 for the mouse buttons
// (virtual keys 1, 2, 4, 5 and 6), else the key's code in the US positions, 0 when it has none.
std::uint16_t InjectedKeyCodeOf(std::uint32_t vk);

struct ButtonChange {
  std::uint16_t code;  // BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE or BTN_EXTRA
  bool down;
  bool operator==(const ButtonChange&) const = default;
};
// The presses and releases a mouse record asks for, in the order left, right, middle, side
// button, each press before the release of the same button. The side button is the second one
// (BTN_EXTRA) when the record's mouse data is 2, else the first (BTN_SIDE).
std::vector<ButtonChange> ButtonChangesOf(const InputRecord& r);

// Adds `delta` (120 a notch, as the records count it) to `remainder` and takes the whole notches
// out of it; what is left waits for the next record of the same wheel.
std::int32_t TakeWheelNotches(std::int32_t& remainder, std::int32_t delta);

// The pixel of a screen `size` pixels across that a record's normalised coordinate
// (0..65535 across the screen) points at, rounded to the nearest and kept on the screen. 0 when
// the size is not known.
std::int32_t PixelOfNormalised(std::int32_t normalised, std::int32_t size);

}  // namespace pw::platform::wayland
