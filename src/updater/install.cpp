#include <string_view>

#include "platform/install_record.h"
#include "platform/system.h"
#include "platform/update_files.h"
#include "updater/updater.h"

namespace pw {
namespace {

bool IsUpdateFolderName(std::string_view name) {
  constexpr std::string_view prefix = kUpdateFolderPrefix;
  if (name.size() != prefix.size() + 32 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string ChooseInstallScopeFrom(const platform::InstallRecords& records) {
  const platform::InstallRecord& user = records.user;
  const platform::InstallRecord& machine = records.machine;
  // The record naming the running copy's folder wins; without one, a lone per-user record
  // means a per-user installation, and anything else is treated as machine-wide.
  if (user.exists && user.holdsExecutable) return "/CURRENTUSER";
  if (machine.exists && machine.holdsExecutable) return "/ALLUSERS";
  if (user.exists && !machine.exists) return "/CURRENTUSER";
  return "/ALLUSERS";
}

std::string ChooseInstallScope() { return ChooseInstallScopeFrom(platform::ReadInstallRecords()); }

std::vector<std::string> InstallerArguments(const std::string& scope) {
  return {"/VERYSILENT",        "/SUPPRESSMSGBOXES",      "/NORESTART", "/SP-",
          "/CLOSEAPPLICATIONS", "/NORESTARTAPPLICATIONS", scope,        "/PWRUPDATE=1"};
}

std::string LaunchInstaller(const std::string& installerPath,
                            const std::function<void()>& beforeLaunch) {
  if (beforeLaunch) beforeLaunch();
  std::vector<std::string> argv = {installerPath};
  for (std::string& a : InstallerArguments(ChooseInstallScope())) argv.push_back(std::move(a));
  if (platform::StartDetachedProcess(argv)) return {};
  platform::RemoveUpdateFile(installerPath);
  if (const std::size_t slash = installerPath.rfind('/'); slash != std::string::npos && slash > 0) {
    platform::RemoveUpdateFolder(installerPath.substr(0, slash));
  }
  return update_messages::kLaunchFailed;
}

void CleanupStaleUpdateFoldersIn(const std::string& tempFolder) {
  for (const platform::FolderEntry& e : platform::ListFolderEntries(tempFolder)) {
    if (e.kind != platform::FolderEntry::Kind::Directory || !e.ownedByCurrentUser ||
        !IsUpdateFolderName(e.name)) {
      continue;
    }
    platform::RemoveOwnedFolderOfFiles(tempFolder, e.name);
  }
}

void CleanupStaleUpdateFolders() {
  if (const auto temp = platform::TempFolder()) CleanupStaleUpdateFoldersIn(*temp);
}

}  // namespace pw
