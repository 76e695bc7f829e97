// A helper the Win32 backend tests start as another process.
//   test_child exit             ends at once with exit code 0
//   test_child window           a top-level window; WM_CLOSE ends the process with exit code 0
//   test_child stubborn         ignores WM_CLOSE (its window stays), until it is terminated
//   test_child args FILE ARG... writes each argument on a line of FILE (UTF-8), as it got them
//   test_child connect NAME MSG connects to the channel at NAME, sends MSG, waits for the reply
//                               and prints it
//   test_child https HOST PORT PATH  HttpsGet with the program's settings (and the test-only
//                               overrides from the environment); prints the outcome, the status,
//                               the body's length and its first line
//   test_child install-scope    prints the install scope the update flow would pass
//   test_child launch-installer PATH  starts PATH as the update flow starts an installer
//                               (LaunchInstaller, with its switches) and prints "started" or
//                               the message
//   test_child close-window TITLE  posts WM_CLOSE to the top-level window of that exact title
//                               (as a user closing it does) and prints "closed", or "none"
//   test_child minimize-window TITLE  minimizes that window; prints "minimized", or "none"
//   test_child window-state TITLE  prints "iconic" or "shown" for that window, with
//                               " foreground" when it is the foreground window; or "none"
//   test_child binary-facts PATH  what a binary carries, a line each: "manifest N" and the text of
//                               its application manifest (resource N, 1 or 2) on one line, then
//                               "version NAME=VALUE" for each string of its version resource
//   test_child tray-menu        opens the tray icon's menu of the running program (as a right
//                               click on the icon does) and prints where it is on the screen,
//                               "menu LEFT TOP RIGHT BOTTOM"; or "no icon" / "no menu"
//   test_child click TITLE TEXT clicks the button TEXT ("&" ignored) of a top-level window
//                               whose title starts with TITLE (as a user does, BM_CLICK);
//                               prints "clicked", or "none"
//   test_child default-button TITLE  prints the text of the default button ("&" dropped) of
//                               each window whose title starts with TITLE (of a message box:
//                               the answer Enter gives), a line each, or "none"
//   test_child /SWITCH...       (started as an installer) writes each argument on a line of
//                               the file named by PW_TEST_RECORD, as it got them
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/https.h"
#include "platform/ipc.h"
#include "updater/updater.h"

namespace {

std::string Narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

bool stubborn = false;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    if (!stubborn) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int RunWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PulsewrightTestChild";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, L"test child", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                  nullptr, wc.hInstance, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

struct ButtonSearch {
  std::wstring text;
  std::wstring title;  // of the top-level window, its start
  HWND found = nullptr;
};

std::wstring WithoutAmpersands(std::wstring text) {
  std::erase(text, L'&');
  return text;
}

BOOL CALLBACK FindButton(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ButtonSearch*>(param);
  wchar_t cls[32] = {};
  wchar_t text[128] = {};
  GetClassNameW(child, cls, 32);
  GetWindowTextW(child, text, 128);
  if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child) && IsWindowEnabled(child) &&
      WithoutAmpersands(text) == search->text) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK SearchTopLevel(HWND top, LPARAM param) {
  auto* search = reinterpret_cast<ButtonSearch*>(param);
  wchar_t title[256] = {};
  GetWindowTextW(top, title, 256);
  if (std::wstring_view(title).starts_with(search->title)) {
    EnumChildWindows(top, &FindButton, param);
  }
  return search->found ? FALSE : TRUE;
}

// The manifest resource of `image` (1 for a program, 2 for a library) on one line.
void PrintManifest(HMODULE image) {
  for (int id : {1, 2}) {
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(24));
    if (!found) continue;
    const char* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    std::string text(data ? data : "", data ? SizeofResource(image, found) : 0);
    for (char& c : text) c = (c == '\r' || c == '\n') ? ' ' : c;
    std::printf("manifest %d %s\n", id, text.c_str());
  }
}

void PrintVersionStrings(const wchar_t* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return;
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return;
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value) {
      std::printf("version %s=%s\n", Narrow(name).c_str(), Narrow(value).c_str());
    }
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::string mode = Narrow(argv[1]);
  if (mode.rfind('/', 0) == 0) {
    const DWORD n = GetEnvironmentVariableW(L"PW_TEST_RECORD", nullptr, 0);
    if (n == 0) return 3;
    std::wstring record(n, L'\0');
    record.resize(GetEnvironmentVariableW(L"PW_TEST_RECORD", record.data(), n));
    // Written whole under another name first: the watcher sees no half-written record.
    const std::wstring part = record + L".part";
    FILE* f = _wfopen(part.c_str(), L"wb");
    if (!f) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", Narrow(argv[i]).c_str());
    std::fclose(f);
    return MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
  }
  if (mode == "install-scope") {
    std::printf("%s\n", pw::ChooseInstallScope().c_str());
    return 0;
  }
  if (mode == "launch-installer" && argc >= 3) {
    std::string path = Narrow(argv[2]);
    for (char& c : path) c = c == '\\' ? '/' : c;
    const std::string message = pw::LaunchInstaller(path, nullptr);
    std::printf("%s\n", message.empty() ? "started" : message.c_str());
    return message.empty() ? 0 : 1;
  }
  if (mode == "exit") return 0;
  if (mode == "click" && argc >= 4) {
    ButtonSearch search{WithoutAmpersands(argv[3]), argv[2]};
    EnumWindows(&SearchTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
      std::printf("none\n");
      return 1;
    }
    PostMessageW(search.found, BM_CLICK, 0, 0);
    std::printf("clicked\n");
    return 0;
  }
  if (mode == "default-button" && argc >= 3) {
    // The default button of a dialog carries the style BS_DEFPUSHBUTTON.
    struct Search {
      std::wstring title;
      std::wstring text;
    } search{argv[2], L""};
    EnumWindows(
        [](HWND top, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          wchar_t title[256] = {};
          GetWindowTextW(top, title, 256);
          if (!std::wstring_view(title).starts_with(s->title)) return TRUE;
          EnumChildWindows(
              top,
              [](HWND child, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                wchar_t cls[32] = {};
                wchar_t text[128] = {};
                GetClassNameW(child, cls, 32);
                GetWindowTextW(child, text, 128);
                const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
                if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child) &&
                    (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && text[0]) {
                  s->text += WithoutAmpersands(text) + L"\n";
                }
                return TRUE;
              },
              param);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    std::printf("%s", search.text.empty() ? "none\n" : Narrow(search.text.c_str()).c_str());
    return search.text.empty() ? 1 : 0;
  }
  if (mode == "tray-menu") {
    // The program's tray window gets the notice the shell sends for a right click on the icon
    // (version 4: WM_CONTEXTMENU in the low word, the icon's id 1 in the high word).
    HWND tray = FindWindowW(L"PulsewrightTray", nullptr);
    if (!tray) {
      std::printf("no icon\n");
      return 1;
    }
    PostMessageW(tray, WM_APP + 0x41, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
    HWND menu = nullptr;
    for (int i = 0; i < 100 && !menu; ++i) {
      menu = FindWindowW(L"#32768", nullptr);
      if (!menu || !IsWindowVisible(menu)) {
        menu = nullptr;
        Sleep(50);
      }
    }
    if (!menu) {
      std::printf("no menu\n");
      return 1;
    }
    RECT r{};
    GetWindowRect(menu, &r);
    std::printf("menu %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (mode == "binary-facts" && argc >= 3) {
    HMODULE image =
        LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return 1;
    PrintManifest(image);
    FreeLibrary(image);
    PrintVersionStrings(argv[2]);
    return 0;
  }
  if ((mode == "close-window" || mode == "minimize-window" || mode == "window-state") &&
      argc >= 3) {
    HWND hwnd = FindWindowW(nullptr, argv[2]);
    if (!hwnd) {
      std::printf("none\n");
      return 1;
    }
    if (mode == "close-window") {
      const bool closed = PostMessageW(hwnd, WM_CLOSE, 0, 0);
      std::printf("%s\n", closed ? "closed" : "none");
      return closed ? 0 : 1;
    }
    if (mode == "minimize-window") {
      ShowWindow(hwnd, SW_MINIMIZE);
      std::printf("minimized\n");
      return 0;
    }
    std::printf("%s%s\n", IsIconic(hwnd) ? "iconic" : "shown",
                GetForegroundWindow() == hwnd ? " foreground" : "");
    return 0;
  }
  if (mode == "window") return RunWindow();
  if (mode == "stubborn") {
    stubborn = true;
    return RunWindow();
  }
  if (mode == "args" && argc >= 3) {
    FILE* f = _wfopen(argv[2], L"wb");
    if (!f) return 3;
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", Narrow(argv[i]).c_str());
    std::fclose(f);
    return 0;
  }
  if (mode == "connect" && argc >= 4) {
    auto c = pw::platform::ConnectIpc(Narrow(argv[2]));
    if (!c || !c->Send(Narrow(argv[3]))) return 4;
    pw::platform::Event quit(pw::platform::Event::Mode::ManualReset);
    std::string reply;
    if (c->Read(reply, 511, quit) != pw::platform::IpcConnection::ReadStatus::Message) return 5;
    std::printf("%s\n", reply.c_str());
    return 0;
  }
  if (mode == "https" && argc >= 5) {
    struct Collect final : pw::platform::HttpsReceiver {
      int status = 0;
      std::string body;
      bool OnResponse(int s, std::uint64_t) override {
        status = s;
        return true;
      }
      bool OnBody(const char* data, std::size_t size) override {
        body.append(data, size);
        return true;
      }
    } collect;
    pw::platform::HttpsSettings settings;
    settings.userAgent = "Pulsewright-test";
    settings.timeoutMs = 3000;
    const auto outcome = pw::platform::HttpsGet(Narrow(argv[2]), std::stoi(Narrow(argv[3])),
                                                Narrow(argv[4]), settings, collect);
    const char* names[] = {"Completed", "Stopped", "Failed"};
    std::printf("outcome=%s status=%d bytes=%zu first=%s\n", names[static_cast<int>(outcome)],
                collect.status, collect.body.size(),
                collect.body.substr(0, collect.body.find('\n')).c_str());
    return 0;
  }
  return 2;
}
