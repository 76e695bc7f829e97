// The Win32 install record: the uninstall keys of this user and of the machine, read as the
// installer writes them and compared with the running executable's folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/install_record.h"
#include "platform/system.h"

namespace pw::platform {
namespace {

constexpr const wchar_t kKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{3E8B6F21-9A4C-4D07-B5E2-71C09A3D4F68}_is1";

std::wstring Wide(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                    static_cast<int>(w.size()));
  w.resize(static_cast<std::size_t>(n));
  return w;
}

std::wstring Backslashed(std::wstring path) {
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

std::wstring Upper(std::wstring s) {
  CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

struct Hive {
  HKEY root;
  REGSAM view;
};
const Hive kUser{HKEY_CURRENT_USER, 0};
const Hive kMachine{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};

bool KeyExists(const Hive& h) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(h.root, kKey, 0, KEY_QUERY_VALUE | h.view, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

void RemoveKey(const Hive& h) { RegDeleteKeyExW(h.root, kKey, h.view, 0); }

// The key with InstallLocation as given (nullopt: a key without the value).
void WriteKey(const Hive& h, const std::optional<std::wstring>& location, DWORD type = REG_SZ) {
  RemoveKey(h);
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(h.root, kKey, 0, nullptr, 0, KEY_SET_VALUE | h.view, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Pulsewright"),
                 sizeof(L"Pulsewright"));
  if (location) {
    RegSetValueExW(key, L"InstallLocation", 0, type,
                   reinterpret_cast<const BYTE*>(location->c_str()),
                   static_cast<DWORD>((location->size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

TEST(Win32InstallRecord, UninstallKeysOfBothScopesAgainstTheExecutablesFolder) {
  if (KeyExists(kUser) || KeyExists(kMachine)) {
    GTEST_SKIP() << "an installation is recorded on this system; its keys are left alone";
  }
  const std::wstring here = Backslashed(Wide(ExecutableDir()));
  const std::wstring elsewhere = L"C:\\Program Files\\Elsewhere\\";
  const std::wstring tooLong = here + L"\\" + std::wstring(600, L'x');
  // A side without a key, or a key with InstallLocation of that type (or none at all).
  enum class Value { NoKey, Location, NoLocation };
  struct Side {
    Value value = Value::NoKey;
    std::wstring location;
    DWORD type = REG_SZ;
  };
  const auto at = [](std::wstring location, DWORD type = REG_SZ) {
    return Side{Value::Location, std::move(location), type};
  };
  struct Case {
    const char* name;
    Side user, machine;
    bool userExists, userHolds, machineExists, machineHolds;
    std::string userLocation;
  };
  const std::string hereCore = ExecutableDir();
  const Case cases[] = {
      {"per user here, as the installer writes it",
       at(here + L"\\"),
       {},
       true,
       true,
       false,
       false,
       hereCore + "/"},
      {"per user here, other letter case and slashes",
       at(Upper(here) + L"/"),
       {},
       true,
       true,
       false,
       false,
       ""},
      {"per machine here, per user elsewhere", at(elsewhere), at(here), true, false, true, true,
       "C:/Program Files/Elsewhere/"},
      {"both elsewhere", at(elsewhere), at(elsewhere), true, false, true, false,
       "C:/Program Files/Elsewhere/"},
      {"a folder above",
       at(here.substr(0, here.find_last_of(L'\\'))),
       {},
       true,
       false,
       false,
       false,
       ""},
      {"a location longer than the value may be", at(tooLong), {}, true, false, false, false, ""},
      {"a location of another type", at(here, REG_EXPAND_SZ), {}, true, false, false, false, ""},
      {"a key without a location",
       {Value::NoLocation, L"", REG_SZ},
       {},
       true,
       false,
       false,
       false,
       ""},
      {"no keys", {}, {}, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    for (const auto& [hive, side] : {std::pair{kUser, c.user}, std::pair{kMachine, c.machine}}) {
      if (side.value == Value::NoKey) {
        RemoveKey(hive);
      } else if (side.value == Value::NoLocation) {
        WriteKey(hive, std::nullopt);
      } else {
        WriteKey(hive, side.location, side.type);
      }
    }
    const InstallRecords r = ReadInstallRecords();
    EXPECT_EQ(r.user.exists, c.userExists) << c.name;
    EXPECT_EQ(r.user.holdsExecutable, c.userHolds) << c.name;
    EXPECT_EQ(r.machine.exists, c.machineExists) << c.name;
    EXPECT_EQ(r.machine.holdsExecutable, c.machineHolds) << c.name;
    if (!c.userLocation.empty()) {
      EXPECT_EQ(r.user.location, c.userLocation) << c.name;
    }
  }
  RemoveKey(kUser);
  RemoveKey(kMachine);
  EXPECT_FALSE(KeyExists(kUser));
  EXPECT_FALSE(KeyExists(kMachine));
}

}  // namespace
}  // namespace pw::platform
