// The install record on Linux: the desktop entries a per-user or a system-wide installation
// leaves (desktop_entry.h).
#include <string_view>

#include "desktop_entry.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/update_files.h"

namespace pw::platform {
namespace posix {
namespace {

constexpr std::size_t kDesktopEntryMaxBytes = 65536;
constexpr const char kDesktopEntryName[] = "Pulsewright.desktop";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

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

}  // namespace

std::string UserDesktopEntryPath() {
  const std::string base = UserDataHome();
  if (base.empty()) return {};
  return Normalised(base) + "/applications/" + kDesktopEntryName;
}

std::string MachineDesktopEntryPath() {
  // The package names its entry after the AppStream id; installations made before it kept
  // the older name, which is read when the newer one is not there.
  const std::string named = "/usr/share/applications/example.pulsewright.Pulsewright.desktop";
  if (IsRegularFile(named)) return named;
  return std::string("/usr/share/applications/") + kDesktopEntryName;
}

InstallRecord ReadDesktopEntryRecord(const std::string& path, const std::string& executableDir) {
  InstallRecord record;
  if (path.empty()) return record;
  const auto text = ReadSmallFile(path, kDesktopEntryMaxBytes);
  if (!text) return record;
  record.exists = true;
  bool inMainGroup = false;
  std::string_view rest = *text;
  if (rest.substr(0, kUtf8Bom.size()) == kUtf8Bom) rest.remove_prefix(kUtf8Bom.size());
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
  record.holdsExecutable =
      !record.location.empty() && Normalised(record.location) == Normalised(executableDir);
  return record;
}

}  // namespace posix

InstallRecords ReadInstallRecords() {
  const std::string here = ExecutableDir();
  return {posix::ReadDesktopEntryRecord(posix::UserDesktopEntryPath(), here),
          posix::ReadDesktopEntryRecord(posix::MachineDesktopEntryPath(), here)};
}

}  // namespace pw::platform
