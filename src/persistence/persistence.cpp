#include "persistence/persistence.h"

#include <chrono>
#include <thread>

#include "platform/files.h"

namespace pw {

void MigrateDataFiles() { MigrateDataFilesHere(); }

bool LoadSession(EngineState& s) { return LoadSessionInto(s, sessionStore); }

void EnsureDefaultProfile(EngineState& s) {
  std::lock_guard lock(s.profilesMutex);
  for (const Profile& p : s.profiles) {
    if (p.name == kDefaultProfileName) return;
  }
  const bool hadProfiles = !s.profiles.empty();
  s.profiles.insert(s.profiles.begin(), Profile{kDefaultProfileName, {}, {}});
  // The current profile moved down by one; keep pointing at it.
  if (hadProfiles) s.currentProfile = s.currentProfile.load() + 1;
}

void LoadAppSettingsAtStartup(EngineState& s) {
  LoadAppSettings(appSettings, s, AppSettingsFilePath());
  UpdateLaunchAtLogin(appSettings.launchOnStartup);
}

void SaveSession(EngineState& s) { SaveSessionTo(s, sessionStore); }

void AutosaveThread(EngineState& s) {
  while (s.running.load()) {
    for (int i = 0; i < 50 && s.running.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (s.running.load()) SaveSession(s);
  }
}

}  // namespace pw
