// What the in-memory system tier's ReadInstallRecords answers (platform/install_record.h).
#pragma once

#include <optional>
#include <string>

namespace pw::platform::fake {

// The folders recorded per scope (nullopt: no record of that scope) and the running
// executable's folder they are compared with, trailing "/" aside. Nothing is recorded until
// this is called.
void SetInstallLocations(std::optional<std::string> user, std::optional<std::string> machine,
                         std::string executableDir);

}  // namespace pw::platform::fake
