// Child processes with CreateProcessW. Ending one cleanly: its top-level windows are asked to
// close (WM_CLOSE, which a panel answers by ending with exit code 0); after the grace time the
// process is terminated.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

using win32::UniqueHandle;

BOOL CALLBACK CloseWindowsOf(HWND hwnd, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == static_cast<DWORD>(pid)) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return TRUE;
}

class Win32Child final : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}

  int Pid() const override { return static_cast<int>(pid_); }

  bool HasEnded() override { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

  void Terminate(int graceMs) override {
    if (HasEnded()) return;
    // Asked again while the grace time lasts: a child that is still starting may not have made
    // its window yet.
    // The fine clock: the tick count's 16 ms steps would cut the grace time short.
    Clock& clock = SystemClock();
    const std::int64_t deadline = clock.Now() + std::int64_t{graceMs > 0 ? graceMs : 0} * 1'000'000;
    for (;;) {
      EnumWindows(CloseWindowsOf, static_cast<LPARAM>(pid_));
      const std::int64_t left = deadline - clock.Now();
      if (left <= 0) break;
      const DWORD wait =
          static_cast<DWORD>(std::min<std::int64_t>((left + 999'999) / 1'000'000, 50));
      if (WaitForSingleObject(process_.get(), wait) == WAIT_OBJECT_0) return;
    }
    if (HasEnded()) return;
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
  }

 private:
  UniqueHandle process_;
  DWORD pid_;
};

}  // namespace

namespace win32 {

// Starts argv[0] with the arguments quoted for CommandLineToArgvW; the process handle, or null.
HANDLE StartProcess(const std::vector<std::string>& argv, DWORD flags, DWORD* pid) {
  if (argv.empty() || argv[0].empty()) return nullptr;
  const std::wstring program = WidePath(argv[0]);
  std::wstring commandLine = QuoteArgument(program);
  for (std::size_t i = 1; i < argv.size(); ++i) {
    commandLine += L' ';
    commandLine += QuoteArgument(Widen(argv[i]));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The program is named explicitly: no search of the path or the current folder.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      flags | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi)) {
    return nullptr;
  }
  CloseHandle(pi.hThread);
  if (pid) *pid = pi.dwProcessId;
  return pi.hProcess;
}

}  // namespace win32

std::unique_ptr<ChildProcess> SpawnChild(const std::vector<std::string>& argv) {
  DWORD pid = 0;
  HANDLE h = win32::StartProcess(argv, 0, &pid);
  if (!h) return nullptr;
  return std::make_unique<Win32Child>(h, pid);
}

std::string ExecutablePathOfProcess(int pid) {
  if (pid <= 0) return {};
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return {};
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = static_cast<DWORD>(buf.size());
    if (QueryFullProcessImageNameW(process.get(), 0, buf.data(), &n)) {
      return win32::CorePath(std::wstring_view(buf.data(), n));
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

int UsableProcessorCount() {
  // The process's affinity mask covers the processors of its group, the only ones its threads
  // are scheduled on unless they are moved to another group.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
    return count;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace pw::platform
