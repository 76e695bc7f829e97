// Display names of keys and mouse buttons, as the status report shows them.
//
// The names of keyboard keys follow the active keyboard layout, so they come from the desktop
// backend, which installs its source when it starts (CreateSystemInput); without one every
// keyboard key is shown as "Key[N]". Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace pw::platform {

// "Left Mouse", "F8", "Space", "Ctrl", "Page Up", "A", ...; "Key[N]" when the key has no name.
std::string KeyDisplayName(std::uint32_t code);

// The name of the keyboard key `vk` on the active layout; empty when it has none.
using KeyNameSource = std::string (*)(std::uint32_t vk);
// Installs (or, with null, removes) the source KeyDisplayName asks for keyboard keys.
void SetKeyNameSource(KeyNameSource source);

}  // namespace pw::platform
