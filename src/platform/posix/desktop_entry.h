// The desktop entries that record an installation on Linux (the answer of install_record.h).
// Exposed for tests; the program asks ReadInstallRecords.
#pragma once

#include <string>

#include "platform/install_record.h"

namespace pw::platform::posix {

// $XDG_DATA_HOME (or ~/.local/share)/applications/Pulsewright.desktop; empty when neither
// is known.
std::string UserDesktopEntryPath();
// /usr/share/applications/example.pulsewright.Pulsewright.desktop (the package's, named after
// its AppStream id), else /usr/share/applications/Pulsewright.desktop (older installations).
std::string MachineDesktopEntryPath();

// Reads one entry: it exists when it is a regular file (of at most 64 KiB); its location is the
// Path= value of the [Desktop Entry] group, unescaped; it holds the executable when that
// location, without trailing "/", is `executableDir` without trailing "/".
InstallRecord ReadDesktopEntryRecord(const std::string& path, const std::string& executableDir);

}  // namespace pw::platform::posix
