#include <string_view>

#include "platform/system.h"
#include "platform/update_files.h"
#include "text/fields.h"
#include "updater/updater.h"

namespace pw {
namespace {

constexpr std::size_t kDesktopEntryMaxBytes = 65536;
constexpr const char kDesktopEntryName[] = "Pulsewright.desktop";

// Paths are compared without trailing slashes; letter case counts, as it does on Linux.
std::string Normalised(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The escapes a desktop entry's string values may carry; any other backslash stays as it is.
std::string Unescaped(std::string_view value) {
  constexpr std::string_view kCodes = "sntr\\";
  constexpr std::string_view kChars = " \n\t\r\\";
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::size_t code = value[i] == '\\' && i + 1 < value.size() ? kCodes.find(value[i + 1])
                                                                      : std::string_view::npos;
    if (code == std::string_view::npos) {
      out += value[i];
    } else {
      out += kChars[code];
      ++i;
    }
  }
  return out;
}

bool IsUpdateFolderName(std::string_view name) {
  constexpr std::string_view prefix = kUpdateFolderPrefix;
  if (name.size() != prefix.size() + 32 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string UserDesktopEntryPath() {
  const std::string base = platform::UserDataHome();
  if (base.empty()) return {};
  return Normalised(base) + "/applications/" + kDesktopEntryName;
}

std::string MachineDesktopEntryPath() {
  return std::string("/usr/share/applications/") + kDesktopEntryName;
}

InstallRecord ReadInstallRecord(const std::string& desktopEntryPath) {
  InstallRecord record;
  if (desktopEntryPath.empty()) return record;
  const auto text = platform::ReadSmallFile(desktopEntryPath, kDesktopEntryMaxBytes);
  if (!text) return record;
  record.exists = true;
  bool inMainGroup = false;
  std::string_view rest = WithoutUtf8Bom(*text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inMainGroup || eq == std::string_view::npos || Trimmed(line.substr(0, eq)) != "Path") {
      continue;
    }
    record.location = Unescaped(Trimmed(line.substr(eq + 1)));
    break;
  }
  return record;
}

std::string ChooseInstallScopeFrom(const InstallRecord& user, const InstallRecord& machine,
                                   const std::string& executableDir) {
  const std::string here = Normalised(executableDir);
  if (user.exists && Normalised(user.location) == here) return "/CURRENTUSER";
  if (machine.exists && Normalised(machine.location) == here) return "/ALLUSERS";
  if (user.exists && !machine.exists) return "/CURRENTUSER";
  return "/ALLUSERS";
}

std::string ChooseInstallScope() {
  return ChooseInstallScopeFrom(ReadInstallRecord(UserDesktopEntryPath()),
                                ReadInstallRecord(MachineDesktopEntryPath()),
                                platform::ExecutableDir());
}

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
