#include "platform/posix/session_bus.h"

#include <string_view>

#include "platform/files.h"
#include "platform/system.h"

namespace pw::platform {

bool SessionBusMissing(const std::optional<std::string>& address,
                       bool (*socketExists)(const std::string& path)) {
  if (!address || address->empty() || address->rfind("disabled:", 0) == 0) return true;
  // Several addresses are tried in turn, separated by ";"; one reachable one is enough.
  std::string_view rest = *address;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(';');
    const std::string_view one = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (one.empty()) continue;
    static constexpr std::string_view kUnixPath = "unix:path=";
    if (one.rfind(kUnixPath, 0) != 0) return false;
    std::string path(one.substr(kUnixPath.size()));
    path = path.substr(0, path.find(','));  // further key=value pairs
    if (socketExists(path)) return false;
  }
  return true;
}

void PrepareDesktopEnvironment() {
  // Without a session bus address, GLib would start a private bus of its own ("autolaunch")
  // the first time anything asks for the session bus. Such a bus carries none of the desktop's
  // signals, outlives the program as a stray daemon, and its start can block every thread that
  // asks for the bus (the window's toolkit included). Asking then fails at once instead.
  SetEnvIfUnset("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  // Without a bus the toolkit's settings store warns on every write (a file chooser closing is
  // one); with one, the desktop's own store stays in use.
  if (SessionBusMissing(GetEnv("DBUS_SESSION_BUS_ADDRESS"),
                        [](const std::string& path) { return FileExists(path); })) {
    SetEnvIfUnset("GSETTINGS_BACKEND", "memory");
  }
}

}  // namespace pw::platform
