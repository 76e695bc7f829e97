// Persistence: the data folder, the application settings, the session file with its profiles,
// and macro files.
#pragma once

#include <string>

#include "engine/engine_state.h"
#include "persistence/macro_file.h"

namespace pw {

// Start-up, before any worker thread: older files moved into the data folder, stale files
// beside the executable removed.
void MigrateDataFiles();
// Loads session.dat into `s`; false when nothing was loaded.
bool LoadSession(EngineState& s);
void EnsureDefaultProfile(EngineState& s);
// Loads appsettings.txt (applying its engine fields) and brings launch-at-login in line.
void LoadAppSettingsAtStartup(EngineState& s);
// Writes session.dat; safe from any thread.
void SaveSession(EngineState& s);
// Saves every 5 s while `running`.
void AutosaveThread(EngineState& s);

}  // namespace pw
