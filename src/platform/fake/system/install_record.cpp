// The install records of the in-memory system tier: what the test set (fake_install_record.h).
#include <mutex>

#include "fake_install_record.h"

#include "platform/install_record.h"

namespace pw::platform {
namespace {

struct Recorded {
  std::mutex mutex;
  std::optional<std::string> user, machine;  // guarded by mutex
  std::string executableDir;                 // guarded by mutex
};

Recorded& State() {
  static Recorded r;
  return r;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

InstallRecord RecordOf(const std::optional<std::string>& location, const std::string& here) {
  if (!location) return {};
  return {true, *location,
          !location->empty() && WithoutTrailingSlashes(*location) == WithoutTrailingSlashes(here)};
}

}  // namespace

namespace fake {
void SetInstallLocations(std::optional<std::string> user, std::optional<std::string> machine,
                         std::string executableDir) {
  Recorded& r = State();
  std::lock_guard lock(r.mutex);
  r.user = std::move(user);
  r.machine = std::move(machine);
  r.executableDir = std::move(executableDir);
}
}  // namespace fake

InstallRecords ReadInstallRecords() {
  Recorded& r = State();
  std::lock_guard lock(r.mutex);
  return {RecordOf(r.user, r.executableDir), RecordOf(r.machine, r.executableDir)};
}

}  // namespace pw::platform
