// Process facts on Win32: the executable from GetModuleFileNameW, the environment read and
// written in UTF-16, the runtime folder in the user's temporary folder, and the single instance
// as a named mutex in the session's namespace.
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

// The standard streams in binary mode from the start, as on Linux: what the program prints
// (the command-line modes' reports) is the same bytes on both systems, "\n" and never "\r\n".
// Run by the C runtime before main; this file is linked into every executable of the build.
__attribute__((constructor)) void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace

using win32::CorePath;
using win32::Narrow;
using win32::Widen;

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return out;
  for (int i = 1; i < count; ++i) out.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return out;
}

std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return CorePath(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableDir() {
  std::string path = ExecutablePath();
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return path.substr(0, cut);
}

std::string RuntimeDir(std::string* problem) {
  // Named pipes and mutexes need no folder; this one holds what the core keeps beside them and
  // gives the pipe its name. The temporary folder is already per user.
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) {
    if (problem) *problem = "the temporary folder is unknown";
    return {};
  }
  std::string dir = CorePath(std::wstring_view(buf, n));
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  dir += "/Pulsewright";
  const std::wstring w = win32::WidePath(dir);
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    if (problem) *problem = "the runtime folder " + dir + " could not be made";
    return {};
  }
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
      (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (problem) *problem = "the runtime folder " + dir + " is not a folder";
    return {};
  }
  return dir;
}

std::optional<std::string> GetEnv(const char* name) {
  const std::wstring wname = Widen(name);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(got);
  return Narrow(value);
}

void UnsetEnv(const char* name) {
  const std::wstring wname = Widen(name);
  SetEnvironmentVariableW(wname.c_str(), nullptr);
  // The C runtime keeps a copy of its own, which getenv reads.
  _wputenv_s(wname.c_str(), L"");
}

std::string UserDataHome() { return {}; }

// A browser opens for an elevated user on Windows.
bool RunningAsRoot() { return false; }

void RemoveUnsafeEnvironment() {
  // What could point WebView2 at another browser, other arguments or another data folder, or
  // open its script debugger.
  static constexpr const char* kUnsafe[] = {
      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
      "WEBVIEW2_USER_DATA_FOLDER",          "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
      "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",  "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
  };
  for (const char* name : kUnsafe) UnsetEnv(name);
}

// Nothing the Windows desktop's libraries read needs setting before they start.
void PrepareDesktopEnvironment() {}

void ReportStartFailure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE || GetFileType(err) == FILE_TYPE_UNKNOWN) {
    MessageBoxW(nullptr, Widen(text).c_str(), L"Pulsewright", MB_OK | MB_ICONERROR);
  }
}

// pulsewright.exe is a windowed program (it opens no console of its own at each start); the
// system hands it the standard streams only when its caller redirected them. Otherwise the C
// runtime's streams lead nowhere, and they are connected here to the caller's console
// (AttachConsole fails, and nothing changes, when the caller has none, as from Explorer).
void UseCallersConsole() {
  const auto missing = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN;
  };
  const bool in = missing(STD_INPUT_HANDLE);
  const bool out = missing(STD_OUTPUT_HANDLE);
  const bool err = missing(STD_ERROR_HANDLE);
  if (!out && !err && !in) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  const auto reopen = [](FILE* stream, const char* device, const char* mode, DWORD which) {
    if (!std::freopen(device, mode, stream)) return;
    _setmode(_fileno(stream), _O_BINARY);
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
  };
  if (in) reopen(stdin, "CONIN$", "r", STD_INPUT_HANDLE);
  if (out) reopen(stdout, "CONOUT$", "w", STD_OUTPUT_HANDLE);
  if (err) reopen(stderr, "CONOUT$", "w", STD_ERROR_HANDLE);
}

void SetEnvIfUnset(const char* name, const char* value) {
  if (GetEnv(name)) return;
  const std::wstring wname = Widen(name);
  const std::wstring wvalue = Widen(value);
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
  _wputenv_s(wname.c_str(), wvalue.c_str());
}

void SetEnv(const char* name, const char* value) {
  const std::wstring wname = Widen(name);
  const std::wstring wvalue = Widen(value);
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
  _wputenv_s(wname.c_str(), wvalue.c_str());
}

std::string ModuleFileName(const std::string& base) { return base + ".dll"; }

std::optional<int> RunModuleEntry(const std::string& path, const char* entry, int argc, char** argv,
                                  std::string& error) {
  // The module's own folder is searched for what it needs, never the current folder.
  HMODULE module = LoadLibraryExW(win32::WidePath(path).c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }
  using Entry = int (*)(int, char**);
  auto fn = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entry)));
  if (!fn) {
    error = std::string(entry) + " not found in " + path;
    return std::nullopt;
  }
  return fn(argc, argv);
}

void NameThisThread(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on; looked up so older systems still start.
  using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = reinterpret_cast<SetDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!setDescription) return;
  // The same 15 bytes as everywhere, so the names read alike on every system.
  const std::string cut = std::string(name).substr(0, 15);
  setDescription(GetCurrentThread(), Widen(cut).c_str());
}

namespace {

class MutexInstanceLock final : public SingleInstanceLock {
 public:
  explicit MutexInstanceLock(HANDLE mutex) : mutex_(mutex) {}

 private:
  win32::UniqueHandle mutex_;
};

}  // namespace

std::unique_ptr<SingleInstanceLock> TryLockFileIn(const std::string& folder,
                                                  const std::string& name, bool* held) {
  if (held) *held = false;
  if (folder.empty()) return nullptr;
  CreateFolders(folder);
  // Opened without sharing: while this process holds it, a second open fails with a sharing
  // violation, and the system closes it whenever the process ends.
  HANDLE h = CreateFileW(win32::WidePath(folder + "/" + name + ".lock").c_str(),
                         GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (held) *held = GetLastError() == ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  return std::make_unique<MutexInstanceLock>(h);
}

std::unique_ptr<SingleInstanceLock> TryAcquireSingleInstance(const std::string& name) {
  const std::wstring full = L"Local\\" + Widen(name);
  HANDLE h = CreateMutexW(nullptr, FALSE, full.c_str());
  if (!h) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<MutexInstanceLock>(h);
}

}  // namespace pw::platform
