// Display names of keys and mouse buttons, as the status report shows them.
//
// The names of keyboard keys follow the active keyboard layout, so they come from the desktop,
// whose Keys() the shell installs explicitly at start-up (SetKeyNameSource) and removes before
// the desktop goes; without a source every keyboard key is shown as "Key[N]". Safe from any
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace pw::platform {

// "Left Mouse", "F8", "Space", "Ctrl", "Page Up", "A", ...; "Key[N]" when the key has no name.
std::string KeyDisplayName(std::uint32_t code);

// The names of keyboard keys on the active layout. Safe from any thread.
class KeyNames {
 public:
  virtual ~KeyNames() = default;
  // The name of the keyboard key `vk`; empty when it has none.
  virtual std::string LayoutName(std::uint32_t vk) = 0;
};

// Installs (or, with null, removes) the source KeyDisplayName asks for keyboard keys. The
// source must outlive its installation.
void SetKeyNameSource(KeyNames* source);

}  // namespace pw::platform
