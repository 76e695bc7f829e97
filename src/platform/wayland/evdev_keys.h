// Kernel key codes (the key's position) and the core's virtual-key codes, converted at the
// edge of the Wayland backend. Positions follow the US layout: the kernel reports positions,
// and the compositor, not the program, applies the user's layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pw::platform::wayland {

// The virtual key of a kernel key code; 0 when it has none.
std::uint32_t VkOfEvdevKey(std::uint16_t code);
// The kernel key code that types `vk`; 0 when there is none. The generic Shift, Ctrl and Alt
// give their left-hand keys.
std::uint16_t EvdevKeyOfVk(std::uint32_t vk);
// Display name of a keyboard key ("F8", "Space", "A", "Page Up"); empty when it has none.
std::string EvdevKeyName(std::uint32_t vk);

// Mouse buttons: kernel BTN_LEFT.. and the core's button codes 1 left, 2 right, 4 middle, 5
// and 6 the side buttons; 0 when the code is not one of those.
std::uint32_t ButtonOfEvdev(std::uint16_t code);
std::uint16_t EvdevOfButton(std::uint32_t button);

// Every kernel key code the table knows, ascending: the keys an injecting keyboard offers.
std::vector<std::uint16_t> KnownEvdevKeys();

}  // namespace pw::platform::wayland
