// Which desktop backend the program opens, decided once at start from the environment.
//
// X11 when the session is X11 (or says nothing) and DISPLAY is set; Wayland when the session is
// Wayland and the build has that backend; PULSEWRIGHT_DESKTOP=x11|wayland overrides. A Wayland
// session with only the X11 backend runs on XWayland: GTK is forced onto X11 (GDK_BACKEND=x11)
// so that the program's own windows are X11 windows its backend can see, and the user is told
// once that only programs running under XWayland are reached. A Windows build has the one
// Win32 desktop, whatever those variables say.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace pw::platform {

enum class DesktopKind { X11, Wayland, Win32 };

// "x11" / "wayland" / "win32".
const char* DesktopKindName(DesktopKind kind);

// The variables the choice reads; nullopt when unset.
struct DesktopEnvironment {
  std::optional<std::string> override;     // PULSEWRIGHT_DESKTOP
  std::optional<std::string> sessionType;  // XDG_SESSION_TYPE
  std::optional<std::string> waylandDisplay;
  std::optional<std::string> display;
  std::optional<std::string> gdkBackend;
};

struct DesktopChoice {
  DesktopKind kind = DesktopKind::X11;
  // Set GDK_BACKEND=x11 before the toolkit starts.
  bool forceGdkX11 = false;
  // Told to the user once (standard error and the page); empty when there is nothing to say.
  std::string notice;
  // Non-empty: the environment asks for something this build cannot do; the program stops
  // with this message instead of starting on a desktop the user did not ask for.
  std::string error;
};

// Pure: `available` lists the backends this build has.
DesktopChoice ChooseDesktop(const DesktopEnvironment& env,
                            const std::vector<DesktopKind>& available);

// The environment of this process. Inline, so that the shared library code above never needs
// a system tier of its own (test binaries link it beside the in-memory one, or none).
inline DesktopEnvironment CurrentDesktopEnvironment() {
  DesktopEnvironment env;
  env.override = GetEnv("PULSEWRIGHT_DESKTOP");
  env.sessionType = GetEnv("XDG_SESSION_TYPE");
  env.waylandDisplay = GetEnv("WAYLAND_DISPLAY");
  env.display = GetEnv("DISPLAY");
  env.gdkBackend = GetEnv("GDK_BACKEND");
  return env;
}

}  // namespace pw::platform

#include <memory>

namespace pw::platform {

class Desktop;

// The desktops this build has, in order of preference (from the desktop backends linked in).
std::vector<DesktopKind> AvailableDesktops();
// Opens the backend of `kind`, which must be one of AvailableDesktops(). Never null.
std::unique_ptr<Desktop> OpenDesktop(DesktopKind kind);
// OpenDesktop(choice.kind), after telling the toolkit what the choice asks of it (on Linux:
// GTK forced onto X11 where `forceGdkX11` says so). Start-up only, before any thread starts.
std::unique_ptr<Desktop> OpenChosenDesktop(const DesktopChoice& choice);

}  // namespace pw::platform
