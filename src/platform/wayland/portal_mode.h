// Injection through the desktop portal's remote desktop interface, for GNOME and KDE sessions
// where neither the event nodes nor the wlroots virtual input protocols are within reach. Where
// the portal gives a restore token (version 2 of its interface), it is kept in a private file
// and offered on the next start, so the question is not asked again; a portal of version 1
// (GNOME 43) asks at every start. Hotkeys are the portal's global shortcuts where it binds
// them. Nothing of other programs' input is seen.
#pragma once

#include <memory>
#include <string>

#include "platform/capture.h"
#include "platform/input.h"

namespace pw::platform::wayland {

// Whether the session bus has a portal that offers remote desktop sessions.
bool RemoteDesktopPortalAvailable();

class PortalInput : public Input {
 public:
  enum class State { Starting, Ready, Refused, Failed };
  // Waits up to `timeoutMs` for the session to be set up or refused; the state then.
  virtual State WaitSettled(int timeoutMs) = 0;
  // One sentence for the user: waiting for consent, working, or why it does not work.
  virtual std::string Status() const = 0;
};

// Sets up the session in the background (the portal may ask the user first); input sent before
// it is ready, or after a refusal, is dropped. `tokenPath` holds the restore token.
std::unique_ptr<PortalInput> CreatePortalInput(const std::string& tokenPath);

// Whether the portal offers global shortcuts.
bool GlobalShortcutsPortalAvailable();
// Hotkeys as global shortcuts: Run binds one per wanted key in a session of its own and turns
// Activated/Deactivated into presses and releases; nothing is observed. Keys the portal did
// not bind are the conflicts.
std::unique_ptr<InputCapture> CreatePortalHotkeys();

}  // namespace pw::platform::wayland
