// The data folder and the start-up moves of files from their older places into it.
//
// The data folder is $LOCALAPPDATA, else the desktop's data home (platform::UserDataHome:
// $XDG_DATA_HOME, else $HOME/.local/share), else ".",
// followed by "/Pulsewright". It is computed on every call, so tests can move it. Nothing here
// reports a failure: a folder that cannot be made or a move that fails leaves things as they
// are, and the readers then find no file and use their defaults.
#pragma once

#include <string>
#include <vector>

namespace pw {

// Without a trailing separator; does not create the folder.
std::string DataFolderPath();
// Each creates the data folder if missing, then returns the file's path in it.
std::string StatusFilePath();
std::string ThemeFilePath();
std::string AppSettingsFilePath();

// Session migration: makes sure the data folder exists and returns the session path, normally
// dataDir + "/session.dat". When that file is missing, the first existing older file
// (dataDir/session.pwrmacro, dataDir/session.mcr, exeDir/session.mcr) is moved there; if the
// move fails, the older file's own path is returned and used for the rest of the run.
std::string MigrateSessionFile(const std::string& dataDir, const std::string& exeDir);
// Moves theme.txt and appsettings.txt from exeDir into dataDir when dataDir has none.
void MigrateSettingsFiles(const std::string& dataDir, const std::string& exeDir);
// Deletes exeDir/status.txt, then exeDir/macroevents.txt.
void RemoveStaleFiles(const std::string& exeDir);

// The path the program reads and writes for its own data file `path`. A symbolic link of the
// user, in the private data folder, naming a regular file of the user is followed: the file it
// names is returned, and is replaced whole beside itself when written. Any other link is
// refused: it is moved aside (renamed "<name>.refused-link", or with "-2" ... "-9" added), a
// sentence for the user is appended to `notices`, and `path` is returned for a fresh file.
std::string OwnDataFilePath(const std::string& path, std::vector<std::string>& notices);

// The three steps for this process (data folder and executable folder of the running program);
// sets the session path. A detached panel runs only MigrateSettingsFilesHere.
void MigrateDataFilesHere();
void MigrateSettingsFilesHere();

}  // namespace pw
