// The Wayland backend's protocol mode, for when the event nodes are out of reach: injection
// through the compositor's virtual keyboard and virtual pointer protocols (wlroots compositors
// such as sway), and hotkeys through sway's IPC key bindings ("bindcode ... nop" with binding
// events, which the compositor swallows). Nothing of other programs' input can be observed in
// this mode: no recording, no picking a point by clicking.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/input.h"

namespace pw::platform::wayland {

// Whether the compositor at WAYLAND_DISPLAY offers both virtual input protocols.
bool ProtocolInjectionAvailable();
// Whether a sway IPC socket (SWAYSOCK) answers, so that hotkeys can be bound.
bool SwayIpcAvailable();

struct ProtocolInputPair {
  std::unique_ptr<Input> input;           // never null; drops input when the protocols are absent
  std::unique_ptr<InputCapture> capture;  // never null; binds hotkeys only when sway answers
};

ProtocolInputPair CreateProtocolInput();

// A key binding of the user's sway configuration with no modifiers (the kind the program's own
// hotkeys would replace): bindcode's keycode or bindsym's key name, as written.
struct UserKeyBinding {
  bool byCode = false;
  std::string key;
  bool release = false;
};
// The default mode's unmodified bindsym and bindcode lines of a configuration text (blocks
// such as modes and bars are passed over, continued lines joined).
std::vector<UserKeyBinding> UnmodifiedBindingsOf(const std::string& config);

}  // namespace pw::platform::wayland
