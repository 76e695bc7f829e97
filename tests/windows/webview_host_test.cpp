// The page host on WebView2 (desktop_webview.cpp) through Microsoft's runtime loader
// (WebView2Loader.dll, copied beside the test), against the stand-in runtime of fake_webview2/:
// the loader finds it as it finds an installed runtime (the registry value written below), and
// the stand-in writes down what the host does and plays the page's part.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/window.h"
#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring Wide(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                    static_cast<int>(w.size()));
  w.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

// Registers the stand-in as this user's runtime for the whole run, and removes it again.
class StandInRuntime : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::wstring folder = Wide(ExecutableDir() + "/fake-webview2/120.0.2210.91");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientStateKey, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void TearDown() override { RegDeleteKeyW(HKEY_CURRENT_USER, kClientStateKey); }
};
const auto* const standIn = ::testing::AddGlobalTestEnvironment(new StandInRuntime);

// The stand-in's own functions, from the copy the loader loaded (it stays once loaded).
template <typename Fn>
Fn StandIn(const char* name) {
  HMODULE m = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}
std::string Journal() {
  auto fn = StandIn<size_t (*)(char*, size_t)>("FakeWebView2Journal");
  if (!fn) return {};
  std::string text(fn(nullptr, 0) + 1, '\0');
  text.resize(fn(text.data(), text.size()));
  return text;
}
void ClearJournal() {
  if (auto fn = StandIn<void (*)()>("FakeWebView2ClearJournal")) fn();
}
void FinishLoading() { StandIn<void (*)()>("FakeWebView2FinishLoading")(); }
void PostFromPage(const std::wstring& text) {
  StandIn<void (*)(const wchar_t*)>("FakeWebView2PostFromPage")(text.c_str());
}
void NavigateFromPage(const std::wstring& uri) {
  StandIn<void (*)(const wchar_t*)>("FakeWebView2NavigateFromPage")(uri.c_str());
}
void OpenWindowFromPage(const std::wstring& uri) {
  StandIn<void (*)(const wchar_t*)>("FakeWebView2OpenWindowFromPage")(uri.c_str());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}
// The value a setting was last given ("0"/"1"), or "unset".
std::string LastSetting(const std::string& journal, const std::string& name) {
  std::string value = "unset";
  for (const auto& line : Lines(journal)) {
    if (line.rfind("settings " + name + "=", 0) == 0) value = line.substr(line.find('=') + 1);
  }
  return value;
}
// Index of the first line equal to `line`, or -1.
int LineIndex(const std::string& journal, const std::string& line) {
  const auto lines = Lines(journal);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}
bool WaitForLine(const std::string& line, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (LineIndex(Journal(), line) >= 0) return true;
    Sleep(10);
  }
  return false;
}

// The "UI Error" box the host shows when it cannot start would hold the test: it is closed,
// and noted.
class ErrorBoxWatch {
 public:
  ErrorBoxWatch()
      : thread_([this] {
          while (!stop_) {
            if (HWND box = FindWindowW(nullptr, L"UI Error")) {
              shown_ = true;
              PostMessageW(box, WM_CLOSE, 0, 0);
            }
            Sleep(20);
          }
        }) {}
  ~ErrorBoxWatch() {
    stop_ = true;
    thread_.join();
  }
  bool shown() const { return shown_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> shown_{false};
  std::thread thread_;
};

std::unique_ptr<WebView> NewHost(bool devTools = false) {
  ErrorBoxWatch watch;
  ClearJournal();
  auto view = win32::CreateWebView(WebViewOptions{devTools});
  EXPECT_FALSE(watch.shown()) << "the host could not start; the stand-in saw:\n" << Journal();
  return view;
}

// Runs `view`'s loop on this (its UI) thread while `steps` run on another; then, with
// `terminate`, asks the loop to end from that other thread. The loop must end within 5 s.
void RunWhile(WebView& view, const std::function<void()>& steps, bool terminate = true) {
  std::atomic<bool> returned{false};
  std::thread driver([&] {
    steps();
    if (terminate) view.Terminate();
    for (int waited = 0; waited < 5000 && !returned; waited += 10) Sleep(10);
    if (!returned) {
      std::fprintf(stderr, "the host's loop did not end; the stand-in saw:\n%s\n",
                   Journal().c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  view.Run();
  returned = true;
  driver.join();
}

// Runs `fn` on the UI thread and waits for it.
void OnUi(WebView& view, std::function<void()> fn) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  view.Dispatch([&] {
    fn();
    SetEvent(done);
  });
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  CloseHandle(done);
}

class WebViewHostSettings : public ::testing::TestWithParam<bool> {};

TEST_P(WebViewHostSettings, BrowserBehaviourIsSwitchedOffOnTheRuntimesObjects) {
  const bool devTools = GetParam();
  auto view = NewHost(devTools);
  ASSERT_NE(view, nullptr);
  const std::string journal = Journal();
  struct Row {
    const char* setting;
    std::string value;
  };
  const Row rows[] = {
      {"AreDefaultContextMenusEnabled", "0"},
      {"IsZoomControlEnabled", "0"},
      {"AreBrowserAcceleratorKeysEnabled", "0"},
      {"IsStatusBarEnabled", "0"},
      {"AreDevToolsEnabled", devTools ? "1" : "0"},
      // Settings the host leaves as they are.
      {"IsScriptEnabled", "unset"},
      {"IsWebMessageEnabled", "unset"},
      {"AreHostObjectsAllowed", "unset"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LastSetting(journal, row.setting), row.value) << row.setting << "\n" << journal;
  }
  // A method or interface the stand-in does not serve, or a read into no place, means a
  // call reached another slot than the one meant.
  for (const auto& line : Lines(journal)) {
    EXPECT_EQ(line.find("unserved"), std::string::npos) << line;
    EXPECT_EQ(line.find("read into no place"), std::string::npos) << line;
  }
  RunWhile(*view, [] {});
}
INSTANTIATE_TEST_SUITE_P(DeveloperTools, WebViewHostSettings, ::testing::Values(false, true));

TEST(WebViewHost, BoundFunctionsAnswerThePagesCalls) {
  auto view = NewHost();
  ASSERT_NE(view, nullptr);
  std::string statusArgs;
  view->Bind("getStatus", [&](const std::string& args) {
    statusArgs = args;
    return std::string(R"({"running":false})");
  });
  view->Bind("noReply", [](const std::string&) { return std::string(); });
  std::thread resolver;
  view->BindAsync("startTool", [&](const std::string& id, const std::string&) {
    // Answered later, from another thread.
    resolver = std::thread([&view, id] { view->Resolve(id, 1, R"("busy")"); });
  });
  view->SetHtml("<p>page</p>");

  struct Call {
    const wchar_t* message;  // as the page's call() posts it
    std::string reply;       // the script that answers it in the page
  };
  const Call calls[] = {
      {LR"({"id":"c1","method":"getStatus","params":[1,"x"]})",
       R"(webview ExecuteScript window.__webview__.onReply("c1", 0, "{\"running\":false}"))"},
      {LR"({"id":"c2","method":"noReply","params":[]})",
       R"(webview ExecuteScript window.__webview__.onReply("c2", 0, undefined))"},
      {LR"({"id":"c3","method":"startTool","params":["clicker"]})",
       R"(webview ExecuteScript window.__webview__.onReply("c3", 1, "\"busy\""))"},
  };
  RunWhile(*view, [&] {
    FinishLoading();
    ASSERT_TRUE(WaitForLine("page loaded"));
    for (const Call& call : calls) {
      PostFromPage(call.message);
      EXPECT_TRUE(WaitForLine(call.reply)) << call.reply << "\n" << Journal();
    }
  });
  if (resolver.joinable()) resolver.join();
  EXPECT_EQ(statusArgs, R"([1,"x"])");
  // Every name is made a function of the page's window in each new document.
  const std::string journal = Journal();
  const std::size_t list = journal.rfind("var methods = [");
  ASSERT_NE(list, std::string::npos) << journal;
  const std::string names = journal.substr(list, journal.find(']', list) - list);
  for (const char* name : {"getStatus", "noReply", "startTool"}) {
    EXPECT_NE(names.find(std::string("\"") + name + "\""), std::string::npos) << names;
  }
}

TEST(WebViewHost, ScriptsPostedWhileThePageLoadsRunOnceItHasLoaded) {
  auto view = NewHost();
  ASSERT_NE(view, nullptr);
  view->SetHtml("<p>slow page</p>");
  view->Eval("first()");
  view->Eval("second()");
  RunWhile(*view, [&] {
    OnUi(*view, [] {});  // a round trip of the loop: anything the runtime had to do is done
    EXPECT_EQ(Journal().find("ExecuteScript first()"), std::string::npos) << Journal();
    FinishLoading();
    ASSERT_TRUE(WaitForLine("webview ExecuteScript second()")) << Journal();
    // Once the page is there, scripts run at once.
    OnUi(*view, [&] { view->Eval("third()"); });
    EXPECT_TRUE(WaitForLine("webview ExecuteScript third()")) << Journal();
  });
  const std::string journal = Journal();
  const int loaded = LineIndex(journal, "page loaded");
  const int first = LineIndex(journal, "webview ExecuteScript first()");
  const int second = LineIndex(journal, "webview ExecuteScript second()");
  EXPECT_GT(loaded, -1);
  EXPECT_GT(first, loaded);
  EXPECT_GT(second, first);
  EXPECT_EQ(journal.find("(loading) first()"), std::string::npos);
}

// Every document gets the bridge to the bound functions: the page may not be replaced by one
// from elsewhere, nor open windows; its own document (about:blank) loads.
TEST(WebViewHost, ThePageStaysItselfAndOpensNoWindow) {
  auto view = NewHost();
  ASSERT_NE(view, nullptr);
  view->SetHtml("<p>page</p>");
  struct Row {
    const wchar_t* uri;
    const char* outcome;
  };
  const Row rows[] = {
      {L"https://pulsewright.example/elsewhere", "cancelled"},
      {L"http://127.0.0.1:8080/", "cancelled"},
      {L"file:///C:/Windows/win.ini", "cancelled"},
      {L"about:blank", "allowed"},
  };
  RunWhile(*view, [&] {
    FinishLoading();
    ASSERT_TRUE(WaitForLine("page loaded")) << Journal();
    for (const Row& row : rows) {
      const std::string line = "page navigates to " + win32::Narrow(row.uri) + ": " + row.outcome;
      NavigateFromPage(row.uri);
      EXPECT_TRUE(WaitForLine(line)) << line << "\n" << Journal();
    }
    OpenWindowFromPage(L"https://pulsewright.example/popup");
    EXPECT_TRUE(
        WaitForLine("page opens a window on https://pulsewright.example/popup: handled by "
                    "the host"))
        << Journal();
  });
}

// Both ways the window ends: the program's Terminate from another thread, and the user
// closing the window.
class WebViewHostClose : public ::testing::TestWithParam<bool> {};

TEST_P(WebViewHostClose, EndsTheLoop) {
  const bool byTerminate = GetParam();
  auto view = NewHost();
  ASSERT_NE(view, nullptr);
  std::atomic<int> destroyed{0};
  view->OnDestroy([&] { ++destroyed; });
  const std::string title = byTerminate ? "Pulsewright host test A" : "Pulsewright host test B";
  view->SetTitle(title);
  EXPECT_EQ(win32::FindOwnWindow(title), view.get());
  RunWhile(
      *view,
      [&] {
        if (!byTerminate) {
          HWND window = FindWindowW(nullptr, Wide(title).c_str());
          ASSERT_NE(window, nullptr);
          PostMessageW(window, WM_CLOSE, 0, 0);
        }
      },
      byTerminate);
  EXPECT_EQ(destroyed.load(), byTerminate ? 0 : 1);
  view.reset();
  EXPECT_EQ(win32::FindOwnWindow(title), nullptr);
}
INSTANTIATE_TEST_SUITE_P(TerminateOrWindowClosed, WebViewHostClose, ::testing::Values(true, false));

// The icons of an executable's resources 107 (big) and 108 (small) at the system's sizes.
struct IconSize {
  int width = 0;
  int height = 0;
};
IconSize SizeOf(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return {};
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
}

TEST(WebViewHost, WindowIconsAreThoseOfTheExecutablesResources) {
  auto view = NewHost();
  ASSERT_NE(view, nullptr);
  view->SetTitle("Pulsewright host test icons");
  view->ApplyWindowIcons();
  HWND window = FindWindowW(nullptr, L"Pulsewright host test icons");
  ASSERT_NE(window, nullptr);
  struct Row {
    WPARAM which;
    int width;
    int height;
  };
  const Row rows[] = {
      {ICON_BIG, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
      {ICON_SMALL, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)},
  };
  for (const Row& row : rows) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, row.which, 0));
    ASSERT_NE(icon, nullptr) << "icon " << row.which;
    const IconSize size = SizeOf(icon);
    EXPECT_EQ(size.width, row.width) << "icon " << row.which;
    EXPECT_EQ(size.height, row.height) << "icon " << row.which;
  }
  RunWhile(*view, [] {});
}

TEST(ProgramResources, PulsewrightExeCarriesBothWindowIcons) {
  const std::wstring exe = Wide(ExecutableDir() + "/../pulsewright.exe");
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  for (int id : {107, 108}) {
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14)), nullptr)
        << "icon group " << id;
    HICON icon = static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
    EXPECT_NE(icon, nullptr) << "icon group " << id;
    if (icon) DestroyIcon(icon);
  }
  FreeLibrary(image);
}

}  // namespace
}  // namespace pw::platform
