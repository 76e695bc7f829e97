// Stand-ins for the update flow and the start-up clean-up until they are built.
#include <chrono>
#include <thread>

#include "updater/updater.h"

namespace pw {
void CleanupStaleUpdateFolders() {}
void UpdateCheckThread(EngineState& s) {
  for (int i = 0; i < 50 && s.running.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
}  // namespace pw
