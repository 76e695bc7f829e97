// Whether the desktop's session bus can be reached, judged from its address alone, before any
// toolkit starts: the toolkit's settings store (dconf) writes through that bus and warns on
// every write when it cannot, so without one PrepareDesktopEnvironment (system.h) keeps the
// toolkit's settings in memory.
#pragma once

#include <optional>
#include <string>

namespace pw::platform {

// `address` is DBUS_SESSION_BUS_ADDRESS. No bus: unset, empty, "disabled:", or only
// "unix:path=" addresses whose socket `socketExists` says is not there. Other transports
// (abstract sockets, tcp) are taken as reachable.
bool SessionBusMissing(const std::optional<std::string>& address,
                       bool (*socketExists)(const std::string& path));

}  // namespace pw::platform
