#include <chrono>
#include <thread>

#include "updater/updater.h"

namespace pw {
std::string manifestOverride;
bool RunUpdateSelfTest(const std::string&, std::string& report) {
  report = "FAIL not implemented\n";
  return false;
}
void CleanupStaleUpdateFolders() {}
void UpdateCheckThread(EngineState& s) {
  for (int i = 0; i < 50 && s.running.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
}  // namespace pw
