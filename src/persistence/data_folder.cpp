#include "persistence/data_folder.h"

#include "persistence/session.h"
#include "platform/files.h"
#include "platform/system.h"

namespace pw {
namespace {

std::string NonEmptyEnv(const char* name) {
  auto v = platform::GetEnv(name);
  return v ? *v : std::string();
}

std::string DataFilePath(const char* name) {
  const std::string dir = DataFolderPath();
  platform::CreateFolders(dir);
  return dir + "/" + name;
}

}  // namespace

std::string DataFolderPath() {
  std::string base = NonEmptyEnv("LOCALAPPDATA");
  if (base.empty()) base = platform::UserDataHome();
  if (base.empty()) return "./Pulsewright";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Pulsewright";
}

std::string StatusFilePath() { return DataFilePath("status.txt"); }
std::string ThemeFilePath() { return DataFilePath("theme.txt"); }
std::string AppSettingsFilePath() { return DataFilePath("appsettings.txt"); }

std::string OwnDataFilePath(const std::string& path, std::vector<std::string>& notices) {
  const platform::OwnFileLink link = platform::InspectOwnFileLink(path);
  if (link.kind == platform::OwnFileLink::Kind::Follow) return link.target;
  if (link.kind == platform::OwnFileLink::Kind::None) return path;
  const std::size_t cut = path.find_last_of('/') + 1;  // npos + 1 == 0
  const std::string name = path.substr(cut);
  for (int i = 1; i <= 9; ++i) {
    const std::string aside = path + ".refused-link" + (i > 1 ? "-" + std::to_string(i) : "");
    if (platform::FileExists(aside)) continue;
    if (!platform::MoveFileTo(path, aside)) break;
    notices.push_back(name + " in the data folder is a link Pulsewright does not follow (" +
                      link.reason + "). The link was kept aside as " + aside.substr(cut) +
                      " and this run starts a new " + name + ".");
    return path;
  }
  notices.push_back(name + " in the data folder is a link Pulsewright does not follow (" +
                    link.reason + "), and it could not be moved aside: it will be replaced by " +
                    "a new " + name + " when the program saves.");
  return path;
}

std::string MigrateSessionFile(const std::string& dataDir, const std::string& exeDir) {
  platform::CreateFolders(dataDir);
  const std::string target = dataDir + "/session.dat";
  if (platform::FileExists(target)) return target;
  for (const std::string& old :
       {dataDir + "/session.pwrmacro", dataDir + "/session.mcr", exeDir + "/session.mcr"}) {
    if (!platform::FileExists(old)) continue;
    (void)platform::MoveFileTo(old, target);  // judged by what is there afterwards
    // A move that did not happen leaves the older file in use, in place, for this run; the
    // next start tries again.
    if (!platform::FileExists(target) && platform::FileExists(old)) return old;
    return target;
  }
  return target;
}

void MigrateSettingsFiles(const std::string& dataDir, const std::string& exeDir) {
  for (const char* name : {"theme.txt", "appsettings.txt"}) {
    platform::CreateFolders(dataDir);
    const std::string target = dataDir + "/" + name;
    if (platform::FileExists(target)) continue;
    const std::string old = exeDir + "/" + name;
    // A move that fails leaves the older file where this run still finds it.
    if (platform::FileExists(old)) (void)platform::MoveFileTo(old, target);
  }
}

void RemoveStaleFiles(const std::string& exeDir) {
  for (const char* name : {"status.txt", "macroevents.txt"})
    platform::RemoveFile(exeDir + "/" + name);
}

void MigrateDataFilesHere() {
  const std::string dataDir = DataFolderPath();
  const std::string exeDir = platform::ExecutableDir();
  sessionStore.path = MigrateSessionFile(dataDir, exeDir);
  MigrateSettingsFiles(dataDir, exeDir);
  RemoveStaleFiles(exeDir);
}

void MigrateSettingsFilesHere() {
  MigrateSettingsFiles(DataFolderPath(), platform::ExecutableDir());
}

}  // namespace pw
