#include "persistence/persistence.h"

#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/files.h"

namespace pw {

std::vector<std::string> MigrateDataFiles() {
  std::vector<std::string> notices;
  const std::string dir = DataFolderPath();
  platform::CreateFolders(dir);
  // Links first: one refused is moved aside before the moves below could put a file there.
  const std::string settingsPath = OwnDataFilePath(dir + "/appsettings.txt", notices);
  const std::string sessionPath = OwnDataFilePath(dir + "/session.dat", notices);
  MigrateDataFilesHere();
  if (sessionStore.path == dir + "/session.dat") sessionStore.path = sessionPath;
  if (settingsPath != dir + "/appsettings.txt") appSettings.filePath = settingsPath;
  return notices;
}

bool LoadSession(EngineState& s) { return LoadSessionInto(s, sessionStore); }

void EnsureDefaultProfile(EngineState& s) {
  MutexLock lock(s.profilesMutex);
  for (const Profile& p : s.profiles) {
    if (p.name == kDefaultProfileName) return;
  }
  const bool hadProfiles = !s.profiles.empty();
  s.profiles.insert(s.profiles.begin(), Profile{kDefaultProfileName, {}, {}});
  // The current profile moved down by one; keep pointing at it.
  if (hadProfiles) s.currentProfile = s.currentProfile.load() + 1;
}

void LoadAppSettingsAtStartup(EngineState& s) {
  LoadAppSettings(appSettings, s, AppSettingsPath());
  UpdateLaunchAtLogin(appSettings.launchOnStartup);
}

void SaveSession(EngineState& s) { SaveSessionTo(s, sessionStore); }

void AutosaveThread(EngineState& s) {
  constexpr std::int64_t kDelayNs = 5'000'000'000;
  // Without the events (a caller that made none) the old rhythm: a save every 5 s.
  if (!s.changedEvent || !s.quitEvent) {
    while (s.running.load()) {
      for (int i = 0; i < 50 && s.running.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (s.running.load()) SaveSession(s);
    }
    return;
  }
  // A save 5 s after a change, and every 5 s while a recording grows (its events arrive from
  // the input hooks, which announce nothing); asleep for good while nothing changes. A save
  // that finds the text unchanged writes nothing.
  while (s.running.load()) {
    if (!s.recording.load()) platform::WaitAny(*s.changedEvent, *s.quitEvent, -1);
    if (!s.running.load()) break;
    platform::WaitAny(*s.quitEvent, *s.quitEvent, kDelayNs);
    if (s.running.load()) SaveSession(s);
  }
}

}  // namespace pw
