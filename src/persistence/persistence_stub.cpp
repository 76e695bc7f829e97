#include <thread>

#include "persistence/persistence.h"

namespace pw {
void MigrateDataFiles() {}
bool LoadSession(EngineState&) { return false; }
void EnsureDefaultProfile(EngineState&) {}
void LoadAppSettingsAtStartup(EngineState&) {}
void SaveSession(EngineState&) {}
void AutosaveThread(EngineState& s) {
  while (s.running.load()) {
    for (int i = 0; i < 50 && s.running.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (s.running.load()) SaveSession(s);
  }
}
}  // namespace pw
