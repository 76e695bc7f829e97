// Window services that need no page host: message boxes, file dialogs, opening links, monitor
// work areas, raising the running instance's window and finding another program's window.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <vector>

#include "build_config.h"
#include "platform/system.h"
#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform::win32 {

void ShowMessageBox(const std::string& caption, const std::string& text) {
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                      const std::string& suggestedName) {
#if PULSEWRIGHT_TESTING
  if (auto answer = GetEnv("PULSEWRIGHT_TEST_DIALOG_PATH")) {
    if (*answer == "cancel") return std::nullopt;
    return *answer;
  }
#endif
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring suggested = Widen(suggestedName);
  if (kind == FileDialogKind::Save && suggested.size() < file.size()) {
    std::copy(suggested.begin(), suggested.end(), file.begin());
  }
  const std::wstring wtitle = Widen(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetForegroundWindow();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = wtitle.c_str();
  ofn.lpstrFilter = L"Macro files\0*.pwrmacro;*.mcr;*.txt\0All files\0*.*\0";
  ofn.Flags = OFN_NOCHANGEDIR | OFN_EXPLORER;
  BOOL ok;
  if (kind == FileDialogKind::Open) {
    ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    ok = GetOpenFileNameW(&ofn);
  } else {
    ofn.Flags |= OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    ok = GetSaveFileNameW(&ofn);
  }
  if (!ok) return std::nullopt;
  return CorePath(file.data());
}

bool OpenUri(const std::string& uri) {
  // Only web addresses: ShellExecute would just as well start a program named by the text.
  if (uri.rfind("https://", 0) != 0 && uri.rfind("http://", 0) != 0) return false;
  const auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return r > 32;
}

std::optional<Rect> WorkAreaContaining(int x, int y) {
  HMONITOR m = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!m || !GetMonitorInfoW(m, &mi)) return std::nullopt;
  const RECT& r = mi.rcWork;
  return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int PrimaryScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

namespace {

std::string TitleOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return {};
  std::wstring buf(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, buf.data(), n + 1);
  buf.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return Narrow(buf);
}

struct RaiseSearch {
  const std::function<bool(const std::string&)>* matches;
  HWND found = nullptr;
};

BOOL CALLBACK FindMatching(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<RaiseSearch*>(param);
  if (GetWindow(hwnd, GW_OWNER) != nullptr) return TRUE;
  if ((*s->matches)(TitleOf(hwnd))) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

class Win32ForeignWindow final : public ForeignWindow {
 public:
  explicit Win32ForeignWindow(HWND hwnd) : hwnd_(hwnd) {}
  std::optional<Rect> CurrentRect() override {
    RECT r{};
    if (!IsWindow(hwnd_) || !IsWindowVisible(hwnd_) || !GetWindowRect(hwnd_, &r)) {
      return std::nullopt;
    }
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }

 private:
  HWND hwnd_;
};

}  // namespace

bool RaiseExistingMainWindow(const std::function<bool(const std::string& title)>& matches) {
  RaiseSearch s{&matches};
  EnumWindows(FindMatching, reinterpret_cast<LPARAM>(&s));
  if (!s.found) return false;
  if (IsIconic(s.found)) ShowWindow(s.found, SW_RESTORE);
  // The running instance may take the foreground when it is asked to.
  DWORD pid = 0;
  GetWindowThreadProcessId(s.found, &pid);
  AllowSetForegroundWindow(pid);
  SetForegroundWindow(s.found);
  return true;
}

std::optional<Point> PointerPosition() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) {
  HWND hwnd = FindWindowW(nullptr, Widen(exactTitle).c_str());
  if (!hwnd) return nullptr;
  return std::make_unique<Win32ForeignWindow>(hwnd);
}

}  // namespace pw::platform::win32
