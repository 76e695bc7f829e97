// Persistence: the data folder, the application settings, the session file with its profiles,
// and macro files.
//
// The start-up entry points below run on the start-up thread in the order the shell calls
// them, before any worker thread starts. SaveSession is safe from any thread, including a
// crashing one. Nothing here reports a failure: a file that cannot be read leaves the defaults,
// one that cannot be written leaves the old file and the values in memory.
#pragma once

#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "persistence/app_settings.h"
#include "persistence/data_folder.h"
#include "persistence/macro_file.h"
#include "persistence/page_functions.h"
#include "persistence/session.h"

namespace pw {

// Start-up, before any worker thread: the session moved into the data folder (this sets the
// session path), older settings files moved in, stale files beside the executable removed.
// session.dat and appsettings.txt may be links the program follows (OwnDataFilePath); the
// sentences returned tell the user of each link refused.
std::vector<std::string> MigrateDataFiles();
// Loads the session file into `s`; false when nothing was loaded.
bool LoadSession(EngineState& s);
// Puts a "Default Tracking Profile" at the front of the table when none has that name.
void EnsureDefaultProfile(EngineState& s);
// Loads appsettings.txt (applying its engine fields) and brings launch-at-login in line.
void LoadAppSettingsAtStartup(EngineState& s);
// Writes the session file; safe from any thread.
void SaveSession(EngineState& s);
// Saves 5 s after `changedEvent` is signalled, and every 5 s while a recording runs, until
// `running` is false.
void AutosaveThread(EngineState& s);

}  // namespace pw
