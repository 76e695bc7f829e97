// The install record on Win32: the uninstall key the installer writes, under HKEY_CURRENT_USER
// for an installation of this user and under HKEY_LOCAL_MACHINE (64-bit view) for one of every
// user, with the folder in its InstallLocation value.
#include <windows.h>

#include <string>

#include "platform/install_record.h"
#include "platform/system.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

constexpr const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{3E8B6F21-9A4C-4D07-B5E2-71C09A3D4F68}_is1";
// The most the value may take, terminator included; a longer one counts as no location.
constexpr DWORD kLocationMaxBytes = 1038;

// Separators alike, none at the end: the form two names of one folder compare in.
std::wstring Comparable(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// Windows file names ignore letter case; this is the comparison the file system makes.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = Comparable(a), y = Comparable(b);
  if (x.empty() || y.empty()) return false;
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

InstallRecord ReadRecord(HKEY hive, REGSAM view, const std::wstring& executableDir) {
  InstallRecord record;
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, kUninstallKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return record;
  }
  record.exists = true;
  wchar_t buf[kLocationMaxBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  DWORD size = kLocationMaxBytes;
  const LSTATUS rc = RegQueryValueExW(key, L"InstallLocation", nullptr, &type,
                                      reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return record;
  // The stored value need not end in a terminator, and may hold one early.
  std::wstring location(buf, size / sizeof(wchar_t));
  location.resize(location.find(L'\0') == std::wstring::npos ? location.size()
                                                             : location.find(L'\0'));
  record.location = win32::CorePath(location);
  record.holdsExecutable = SameFolder(location, executableDir);
  return record;
}

}  // namespace

InstallRecords ReadInstallRecords() {
  const std::wstring here = win32::WidePath(ExecutableDir());
  return {ReadRecord(HKEY_CURRENT_USER, 0, here),
          ReadRecord(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, here)};
}

}  // namespace pw::platform
