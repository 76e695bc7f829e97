// The page host on WebView2: a top-level window of the program's own with a WebView2 controller
// filling its client area. The runtime is reached through Microsoft's loader, WebView2Loader.dll,
// loaded at run time from the program's folder (it imports only KERNEL32), so the program starts,
// and its command-line modes run, where it is missing; CreateWebView then says why in a message
// box and returns null.
//
// The interfaces are declared here from the published WebView2 reference, only as far as these
// calls need: each method is a vtable slot, numbered in the order the reference's interface
// definition gives (IUnknown's three first).
//
// Bindings: one script, added to every new document, gives the page window.__webview__ with
// call(method, params), which posts {"id","method","params"} as a web message, and
// onReply(id, status, result), which settles the call's Promise; each bound name becomes a
// function of the page's window calling it. Replies go back with ExecuteScript.
//
// Browser settings are fixed right after creation: no default context menu, no zoom control, no
// developer tools (unless asked for), no status bar, no browser accelerator keys. A host whose
// settings cannot be applied is refused.
//
// Scripts evaluated while the page set by SetHtml is still loading would run in the empty
// document it replaces and be lost; they wait until WebView2 reports the navigation completed.
#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform::win32 {
namespace {

// --- vtable slots ---
void** VTable(void* object) { return *static_cast<void***>(object); }
template <typename Fn>
Fn Slot(void* object, int index) {
  return reinterpret_cast<Fn>(VTable(object)[index]);
}
using GetObjectFn = HRESULT(STDMETHODCALLTYPE*)(void* self, void** out);
using GetTextFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPWSTR* out);
using PutBoolFn = HRESULT(STDMETHODCALLTYPE*)(void* self, BOOL value);
using PutRectFn = HRESULT(STDMETHODCALLTYPE*)(void* self, RECT value);
using PutIntFn = HRESULT(STDMETHODCALLTYPE*)(void* self, int value);
using CallFn = HRESULT(STDMETHODCALLTYPE*)(void* self);
using TextCallFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR text);
using TextHandlerCallFn = HRESULT(STDMETHODCALLTYPE*)(void* self, LPCWSTR text, IUnknown* handler);
using CreateControllerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, HWND parent, IUnknown* handler);
using QueryInterfaceFn = HRESULT(STDMETHODCALLTYPE*)(void* self, const GUID& iid, void** out);
using ReleaseFn = ULONG(STDMETHODCALLTYPE*)(void* self);
struct EventRegistrationToken {
  std::int64_t value;
};
using AddHandlerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, IUnknown* handler,
                                                 EventRegistrationToken* token);
using RemoveHandlerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, EventRegistrationToken token);

// ICoreWebView2Environment
constexpr int kEnvironmentCreateController = 3;
// ICoreWebView2Controller
constexpr int kControllerPutIsVisible = 4;
constexpr int kControllerPutBounds = 6;
constexpr int kControllerMoveFocus = 12;
constexpr int kControllerNotifyParentWindowPositionChanged = 23;
constexpr int kControllerClose = 24;
constexpr int kControllerGetCoreWebView2 = 25;
constexpr int kMoveFocusProgrammatic = 0;
// ICoreWebView2
constexpr int kWebViewGetSettings = 3;
constexpr int kWebViewNavigateToString = 6;
constexpr int kWebViewAddNavigationStarting = 7;
constexpr int kWebViewRemoveNavigationStarting = 8;
constexpr int kWebViewAddNavigationCompleted = 15;
constexpr int kWebViewRemoveNavigationCompleted = 16;
constexpr int kWebViewAddScriptToExecuteOnDocumentCreated = 27;
constexpr int kWebViewExecuteScript = 29;
constexpr int kWebViewAddWebMessageReceived = 34;
constexpr int kWebViewRemoveWebMessageReceived = 35;
constexpr int kWebViewAddNewWindowRequested = 44;
constexpr int kWebViewRemoveNewWindowRequested = 45;
// ICoreWebView2NavigationStartingEventArgs, ICoreWebView2NewWindowRequestedEventArgs
constexpr int kNavigationStartingGetUri = 3;
constexpr int kNavigationStartingPutCancel = 8;
constexpr int kNewWindowPutHandled = 6;
// ICoreWebView2WebMessageReceivedEventArgs
constexpr int kMessageTryGetWebMessageAsString = 5;
// ICoreWebView2Settings, ICoreWebView2Settings3
constexpr int kSettingsPutIsStatusBarEnabled = 10;
constexpr int kSettingsPutAreDevToolsEnabled = 12;
constexpr int kSettingsPutAreDefaultContextMenusEnabled = 14;
constexpr int kSettingsPutIsZoomControlEnabled = 18;
constexpr int kSettings3PutAreBrowserAcceleratorKeysEnabled = 24;

constexpr GUID kIidSettings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
constexpr GUID kIidEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID kIidControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
constexpr GUID kIidNavigationCompletedHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
constexpr GUID kIidWebMessageReceivedHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
constexpr GUID kIidNavigationStartingHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
constexpr GUID kIidNewWindowRequestedHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

void Release(void* object) {
  if (object) Slot<ReleaseFn>(object, 2)(object);
}

// A completion or event handler: IUnknown and Invoke(a, b), calling `fn` (on the UI thread, where
// the runtime calls its handlers). Forget drops `fn` for handlers the runtime may still hold.
template <typename A, typename B>
class Handler final : public IUnknown {
 public:
  Handler(const GUID& iid, std::function<HRESULT(A, B)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    const bool known = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_);
    *out = known ? static_cast<IUnknown*>(this) : nullptr;
    if (!known) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual HRESULT STDMETHODCALLTYPE Invoke(A a, B b) { return fn_ ? fn_(a, b) : S_OK; }
  void Forget() { fn_ = nullptr; }

 private:
  GUID iid_;
  std::function<HRESULT(A, B)> fn_;
  std::atomic<ULONG> refs_{1};
};
using ResultHandler = Handler<HRESULT, IUnknown*>;
using EventHandler = Handler<IUnknown*, IUnknown*>;

// --- the loader ---
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR dataFolder,
                                                     IUnknown* options, IUnknown* handler);

// Loaded once from the program's folder only (never a copy found on the search path); it stays
// for the life of the process.
CreateEnvironmentFn Loader() {
  static const CreateEnvironmentFn fn = [] {
    const std::wstring path = WidePath(ExecutableDir() + "/WebView2Loader.dll");
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib) return CreateEnvironmentFn{};
    return reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(lib, "CreateCoreWebView2EnvironmentWithOptions")));
  }();
  return fn;
}

// The browser's own data (cache, local storage) go to the program's data folder, which every
// install scope can write; the runtime's default is a folder beside the executable, which a
// per-machine install cannot.
std::wstring BrowserDataFolder() {
  const std::optional<std::string> local = GetEnv("LOCALAPPDATA");
  if (!local || local->empty()) return {};
  return WidePath(*local + "/Pulsewright/WebView2");
}

// Runs the thread's messages until `done` or `ms` have passed; false on time-out or when the
// thread was asked to quit (the quit is posted again for the loop that follows).
bool PumpUntil(const bool& done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done) {
    MSG msg;
    while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done) break;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
  return true;
}

// False when the objects could not be reached; the caller then refuses the host.
bool ApplyBrowserSettings(void* webview, bool devTools) {
  void* settings = nullptr;
  if (FAILED(Slot<GetObjectFn>(webview, kWebViewGetSettings)(webview, &settings)) || !settings) {
    return false;
  }
  bool ok =
      SUCCEEDED(
          Slot<PutBoolFn>(settings, kSettingsPutAreDefaultContextMenusEnabled)(settings, FALSE)) &&
      SUCCEEDED(Slot<PutBoolFn>(settings, kSettingsPutIsZoomControlEnabled)(settings, FALSE)) &&
      SUCCEEDED(Slot<PutBoolFn>(settings, kSettingsPutAreDevToolsEnabled)(
          settings, devTools ? TRUE : FALSE)) &&
      SUCCEEDED(Slot<PutBoolFn>(settings, kSettingsPutIsStatusBarEnabled)(settings, FALSE));
  void* settings3 = nullptr;
  if (SUCCEEDED(Slot<QueryInterfaceFn>(settings, 0)(settings, kIidSettings3, &settings3)) &&
      settings3) {
    ok = ok && SUCCEEDED(Slot<PutBoolFn>(settings3, kSettings3PutAreBrowserAcceleratorKeysEnabled)(
                   settings3, FALSE));
    Release(settings3);
  }
  Release(settings);
  return ok;
}

// --- the page's side of the bindings ---
constexpr char kBridgeScript[] =
    "(function () {\n"
    "  if (window.__webview__ || !window.chrome || !window.chrome.webview) return;\n"
    "  var host = window.chrome.webview;\n"
    "  var pending = {};\n"
    "  var next = 0;\n"
    "  var bridge = {\n"
    "    call: function (method, params) {\n"
    "      var id = 'call-' + (++next);\n"
    "      return new Promise(function (resolve, reject) {\n"
    "        pending[id] = [resolve, reject];\n"
    "        host.postMessage(JSON.stringify({id: id, method: method, params: params}));\n"
    "      });\n"
    "    },\n"
    "    onReply: function (id, status, result) {\n"
    "      var p = pending[id];\n"
    "      if (!p) return;\n"
    "      delete pending[id];\n"
    "      if (status !== 0) { p[1](new Error(result === undefined ? '' : result)); return; }\n"
    "      if (result === undefined || result === '') { p[0](undefined); return; }\n"
    "      try { p[0](JSON.parse(result)); } catch (e) { p[1](e); }\n"
    "    }\n"
    "  };\n"
    "  Object.defineProperty(window, '__webview__', {value: Object.freeze(bridge)});\n"
    "})();";

// `text` as a JavaScript string literal (JSON's quoting, which every script engine reads).
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // U+2028 and U+2029 end a line in older script engines.
  for (std::size_t at = out.find("\xe2\x80"); at != std::string::npos;
       at = out.find("\xe2\x80", at + 1)) {
    if (at + 2 < out.size() && (out[at + 2] == '\xa8' || out[at + 2] == '\xa9')) {
      out.replace(at, 3, out[at + 2] == '\xa8' ? "\\u2028" : "\\u2029");
    }
  }
  return out + "\"";
}

std::string MethodsScript(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) {
    if (!list.empty()) list += ',';
    list += Quote(n);
  }
  return "(function () {\n  var methods = [" + list +
         "];\n  if (!window.__webview__) return;\n"
         "  methods.forEach(function (name) {\n"
         "    window[name] = function () {\n"
         "      return window.__webview__.call(name, Array.prototype.slice.call(arguments));\n"
         "    };\n  });\n})();";
}

// The page's message {"id": "...", "method": "...", "params": [...]}: the two strings decoded,
// the parameters as their JSON text. False for anything else.
class CallReader {
 public:
  explicit CallReader(std::string_view text) : s_(text) {}

  bool Read(std::string& id, std::string& method, std::string& params) {
    bool haveId = false, haveMethod = false, haveParams = false;
    Space();
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return false;
    for (;;) {
      std::string key;
      Space();
      if (!String(key)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      if (key == "id") {
        if (!String(id)) return false;
        haveId = true;
      } else if (key == "method") {
        if (!String(method)) return false;
        haveMethod = true;
      } else {
        const std::size_t from = at_;
        if (!Skip(0)) return false;
        if (key == "params") {
          params.assign(s_.substr(from, at_ - from));
          haveParams = params.size() > 1 && params.front() == '[';
        }
      }
      Space();
      if (Take('}')) break;
      if (!Take(',')) return false;
    }
    Space();
    return at_ == s_.size() && haveId && haveMethod && haveParams;
  }

 private:
  void Space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static void Utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  bool Hex4(std::uint32_t& out) {
    if (at_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      switch (s_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xd800 && cp < 0xdc00) {
            std::uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xdc00 || low >= 0xe000) {
              return false;
            }
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          } else if (cp >= 0xdc00 && cp < 0xe000) {
            return false;
          }
          Utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  // Any JSON value, not decoded; nesting is bounded so that no message can exhaust the stack.
  bool Skip(int depth) {
    if (depth > 64 || at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '"') {
      std::string ignored;
      return String(ignored);
    }
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      ++at_;
      Space();
      if (Take(close)) return true;
      for (;;) {
        Space();
        if (c == '{') {
          std::string key;
          if (!String(key)) return false;
          Space();
          if (!Take(':')) return false;
          Space();
        }
        if (!Skip(depth + 1)) return false;
        Space();
        if (Take(close)) return true;
        if (!Take(',')) return false;
      }
    }
    // A number, true, false or null: the characters those are written with.
    const std::size_t from = at_;
    while (at_ < s_.size() &&
           std::string_view("0123456789+-.eEtrufalsn").find(s_[at_]) != std::string_view::npos) {
      ++at_;
    }
    return at_ > from;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

class Win32WebView;
// The program's own page hosts, by window; guarded by hostsMutex.
std::mutex hostsMutex;
std::vector<Win32WebView*> hosts;

constexpr wchar_t kWindowClass[] = L"PulsewrightWindow";
constexpr UINT kRunTask = WM_APP + 0x31;

UINT DpiOf(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

class Win32WebView final : public WebView {
 public:
  // Takes over the references to `controller` and `webview`.
  Win32WebView(HWND hwnd, void* controller, void* webview)
      : hwnd_(hwnd), controller_(controller), webview_(webview) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    loaded_ = new EventHandler(kIidNavigationCompletedHandler, [this](IUnknown*, IUnknown*) {
      OnPageLoaded();
      return S_OK;
    });
    Slot<AddHandlerFn>(webview_, kWebViewAddNavigationCompleted)(webview_, loaded_, &loadedToken_);
    message_ = new EventHandler(kIidWebMessageReceivedHandler, [this](IUnknown*, IUnknown* args) {
      OnMessage(args);
      return S_OK;
    });
    Slot<AddHandlerFn>(webview_, kWebViewAddWebMessageReceived)(webview_, message_, &messageToken_);
    // The page never leaves itself: every document gets the bridge to the bound functions, so a
    // page from elsewhere (a link, a redirect) would reach them. The page set by SetHtml is
    // about:blank (a data: address on some runtimes); every other navigation is cancelled, and
    // no new window opens.
    starting_ = new EventHandler(kIidNavigationStartingHandler, [](IUnknown*, IUnknown* args) {
      if (!args) return S_OK;
      LPWSTR uri = nullptr;
      Slot<GetTextFn>(args, kNavigationStartingGetUri)(args, &uri);
      const std::wstring_view u = uri ? std::wstring_view(uri) : std::wstring_view();
      const bool own = u.starts_with(L"about:blank") || u.starts_with(L"data:");
      if (uri) CoTaskMemFree(uri);
      if (!own) Slot<PutBoolFn>(args, kNavigationStartingPutCancel)(args, TRUE);
      return S_OK;
    });
    Slot<AddHandlerFn>(webview_, kWebViewAddNavigationStarting)(webview_, starting_,
                                                                &startingToken_);
    newWindow_ = new EventHandler(kIidNewWindowRequestedHandler, [](IUnknown*, IUnknown* args) {
      if (args) Slot<PutBoolFn>(args, kNewWindowPutHandled)(args, TRUE);
      return S_OK;
    });
    Slot<AddHandlerFn>(webview_, kWebViewAddNewWindowRequested)(webview_, newWindow_,
                                                                &newWindowToken_);
    AddDocumentScript(kBridgeScript);
    FitToWindow();
    std::lock_guard lock(hostsMutex);
    hosts.push_back(this);
  }

  ~Win32WebView() override {
    {
      std::lock_guard lock(hostsMutex);
      std::erase(hosts, this);
    }
    Slot<RemoveHandlerFn>(webview_, kWebViewRemoveNavigationCompleted)(webview_, loadedToken_);
    Slot<RemoveHandlerFn>(webview_, kWebViewRemoveWebMessageReceived)(webview_, messageToken_);
    Slot<RemoveHandlerFn>(webview_, kWebViewRemoveNavigationStarting)(webview_, startingToken_);
    Slot<RemoveHandlerFn>(webview_, kWebViewRemoveNewWindowRequested)(webview_, newWindowToken_);
    for (EventHandler* h : {loaded_, message_, starting_, newWindow_}) {
      h->Forget();
      h->Release();
    }
    Slot<CallFn>(controller_, kControllerClose)(controller_);
    Release(webview_);
    Release(controller_);
    // The window goes with its host; the shell is not told of a destruction it asked for.
    destroyed_ = nullptr;
    settled_ = nullptr;
    if (IsWindow(hwnd_)) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  void SetTitle(const std::string& title) override {
    title_ = title;
    SetWindowTextW(hwnd_, Widen(title).c_str());
  }
  std::string Title() const override { return title_; }
  // The page's size is given at 96 dots per inch; the window grows with the monitor's scale.
  void SetSize(int width, int height) override {
    if (width < 1 || height < 1) return;
    const UINT dpi = DpiOf(hwnd_);
    RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
           MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void Bind(const std::string& name, SyncFn fn) override {
    bindings_[name] = Binding{std::move(fn), nullptr};
    Declare(name);
  }
  void BindAsync(const std::string& name, AsyncFn fn) override {
    bindings_[name] = Binding{nullptr, std::move(fn)};
    Declare(name);
  }
  void Resolve(const std::string& id, int status, const std::string& result) override {
    Dispatch([this, id, status, result] { Reply(id, status, result); });
  }
  void Eval(const std::string& script) override {
    if (loading_) {
      if (held_.size() < kMaxHeldScripts) held_.push_back(script);
      return;
    }
    ExecuteScript(script);
  }
  void SetHtml(const std::string& html) override {
    // The names bound so far become functions of the new document (and of every later one).
    if (!undeclared_.empty()) {
      AddDocumentScript(MethodsScript(undeclared_));
      undeclared_.clear();
    }
    pageSet_ = true;
    loading_ = true;
    Slot<TextCallFn>(webview_, kWebViewNavigateToString)(webview_, Widen(html).c_str());
  }
  void Dispatch(std::function<void()> fn) override {
    auto* task = new std::function<void()>(std::move(fn));
    if (!PostMessageW(hwnd_, kRunTask, 0, reinterpret_cast<LPARAM>(task))) delete task;
  }
  void Run() override {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The loop ends with a quit message of the UI thread, so it is always posted there.
  void Terminate() override {
    Dispatch([] { PostQuitMessage(0); });
  }

  Rect OuterRect() override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  Rect NormalRect() override {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd_, &wp)) return OuterRect();
    const RECT& r = wp.rcNormalPosition;
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  bool IsMaximized() override { return IsZoomed(hwnd_) != 0; }
  void Move(int x, int y) override {
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void SetOuterSize(int width, int height) override {
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void SetKeepAbove(bool on) override {
    SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  bool KeepAbove() override { return (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
  void Maximize() override { ShowWindow(hwnd_, SW_MAXIMIZE); }
  void Minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
  void BringToForeground() override {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
  }
  std::optional<Rect> WorkAreaNearest() override {
    HMONITOR m = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!m || !GetMonitorInfoW(m, &mi)) return std::nullopt;
    const RECT& r = mi.rcWork;
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  void ApplyWindowIcons() override {
    // Icon resources 107 (big) and 108 (small) of the executable, where it has them.
    HINSTANCE self = GetModuleHandleW(nullptr);
    if (HICON big = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(107), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), 0))) {
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    }
    if (HICON small = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(108), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON),
                                                    GetSystemMetrics(SM_CYSMICON), 0))) {
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
  }
  void OnGeometrySettled(std::function<void()> fn) override { settled_ = std::move(fn); }
  void OnDestroy(std::function<void()> fn) override { destroyed_ = std::move(fn); }

  HWND hwnd() const { return hwnd_; }
  PointerCaptureHandlers capture;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kRunTask) {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return 0;
    }
    auto* self = reinterpret_cast<Win32WebView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
      case WM_SIZE:
        self->FitToWindow();
        Slot<PutBoolFn>(self->controller_, kControllerPutIsVisible)(
            self->controller_, wParam == SIZE_MINIMIZED ? FALSE : TRUE);
        break;
      case WM_MOVE:
        Slot<CallFn>(self->controller_,
                     kControllerNotifyParentWindowPositionChanged)(self->controller_);
        break;
      case WM_SETFOCUS:
        Slot<PutIntFn>(self->controller_, kControllerMoveFocus)(self->controller_,
                                                                kMoveFocusProgrammatic);
        break;
      case WM_DPICHANGED: {
        const RECT* r = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_EXITSIZEMOVE:
        if (self->settled_) self->settled_();
        break;
      case WM_DESTROY:
        if (self->destroyed_) self->destroyed_();
        PostQuitMessage(0);
        break;
      case WM_MOUSEMOVE:
        if (GetCapture() == hwnd && self->capture.moved) {
          POINT p{};
          GetCursorPos(&p);
          self->capture.moved(Point{p.x, p.y});
        }
        break;
      case WM_LBUTTONUP:
        if (GetCapture() == hwnd && self->capture.released) {
          auto released = self->capture.released;
          self->capture = {};
          ReleaseCapture();
          released();
          return 0;
        }
        break;
      case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd && self->capture.lost) {
          auto lost = self->capture.lost;
          self->capture = {};
          lost();
        }
        break;
      default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

 private:
  struct Binding {
    SyncFn sync;
    AsyncFn async;
  };

  void FitToWindow() {
    RECT r{};
    GetClientRect(hwnd_, &r);
    Slot<PutRectFn>(controller_, kControllerPutBounds)(controller_, r);
  }

  void AddDocumentScript(const std::string& script) {
    Slot<TextHandlerCallFn>(webview_, kWebViewAddScriptToExecuteOnDocumentCreated)(
        webview_, Widen(script).c_str(), nullptr);
  }
  void ExecuteScript(const std::string& script) {
    Slot<TextHandlerCallFn>(webview_, kWebViewExecuteScript)(webview_, Widen(script).c_str(),
                                                             nullptr);
  }

  // A name bound before the page is set is declared with the page; one bound later also in
  // the document already there.
  void Declare(const std::string& name) {
    if (!pageSet_) {
      undeclared_.push_back(name);
      return;
    }
    const std::string script = MethodsScript({name});
    AddDocumentScript(script);
    Eval(script);
  }

  void Reply(const std::string& id, int status, const std::string& result) {
    ExecuteScript("window.__webview__.onReply(" + Quote(id) + ", " + std::to_string(status) + ", " +
                  (result.empty() ? std::string("undefined") : Quote(result)) + ")");
  }

  void OnMessage(IUnknown* args) {
    if (!args) return;
    LPWSTR text = nullptr;
    if (FAILED(Slot<GetTextFn>(args, kMessageTryGetWebMessageAsString)(args, &text)) || !text) {
      return;
    }
    const std::string message = Narrow(text);
    CoTaskMemFree(text);
    std::string id, method, params;
    if (!CallReader(message).Read(id, method, params)) return;
    auto it = bindings_.find(method);
    if (it == bindings_.end()) {
      Reply(id, 1, "no function " + method);
      return;
    }
    if (it->second.sync) {
      // An empty reply reaches the page as undefined, any other text through JSON.parse.
      Reply(id, 0, it->second.sync(params));
    } else if (it->second.async) {
      it->second.async(id, params);
    }
  }

  void OnPageLoaded() {
    if (!loading_) return;
    loading_ = false;
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    for (const auto& script : held) ExecuteScript(script);
  }

  HWND hwnd_;
  void* controller_;  // ICoreWebView2Controller, a reference of ours
  void* webview_;     // ICoreWebView2, a reference of ours
  std::string title_;
  std::map<std::string, Binding> bindings_;
  std::vector<std::string> undeclared_;
  std::function<void()> settled_;
  std::function<void()> destroyed_;
  EventHandler* loaded_ = nullptr;
  EventRegistrationToken loadedToken_{};
  EventHandler* message_ = nullptr;
  EventRegistrationToken messageToken_{};
  EventHandler* starting_ = nullptr;
  EventRegistrationToken startingToken_{};
  EventHandler* newWindow_ = nullptr;
  EventRegistrationToken newWindowToken_{};
  // Scripts evaluated while the page set by SetHtml loads; see Eval. The cap bounds what a page
  // that never finishes loading can hold.
  static constexpr std::size_t kMaxHeldScripts = 1024;
  bool pageSet_ = false;
  bool loading_ = false;
  std::vector<std::string> held_;
};

HWND CreateHostWindow() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32WebView::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// How long the runtime may take to start (a cold start of a real one takes a few seconds).
constexpr DWORD kStartMs = 30000;

Win32WebView* AsHost(WebView& view) { return dynamic_cast<Win32WebView*>(&view); }

}  // namespace

// Without a window the program would end without a word; the user is told why instead.
void TellWhyNoWindow(const char* why) {
  ShowMessageBox("UI Error", std::string("Pulsewright cannot show its window: ") + why);
}

std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) {
  const CreateEnvironmentFn loader = Loader();
  if (!loader) {
    TellWhyNoWindow("WebView2Loader.dll is missing beside pulsewright.exe. Reinstall Pulsewright.");
    return nullptr;
  }
  // WebView2 lives in a single-threaded apartment on the UI thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)com;
  HWND hwnd = CreateHostWindow();
  if (!hwnd) {
    TellWhyNoWindow("the system refused to create a window.");
    return nullptr;
  }
  const auto noRuntime = [hwnd] {
    DestroyWindow(hwnd);
    TellWhyNoWindow(
        "the Microsoft Edge WebView2 Runtime is not installed or cannot start. "
        "Install it and start Pulsewright again.");
    return nullptr;
  };

  // The environment, then the controller on the window: each is answered on this thread's
  // message loop.
  bool done = false;
  HRESULT result = E_FAIL;
  void* environment = nullptr;
  auto* envHandler =
      new ResultHandler(kIidEnvironmentCompletedHandler, [&](HRESULT hr, IUnknown* env) {
        result = hr;
        if (SUCCEEDED(hr) && env) {
          env->AddRef();
          environment = env;
        }
        done = true;
        return S_OK;
      });
  const std::wstring dataFolder = BrowserDataFolder();
  HRESULT hr =
      loader(nullptr, dataFolder.empty() ? nullptr : dataFolder.c_str(), nullptr, envHandler);
  const bool answered = SUCCEEDED(hr) && PumpUntil(done, kStartMs);
  envHandler->Forget();
  envHandler->Release();
  if (!answered || FAILED(result) || !environment) {
    Release(environment);
    return noRuntime();
  }

  done = false;
  result = E_FAIL;
  void* controller = nullptr;
  auto* controllerHandler =
      new ResultHandler(kIidControllerCompletedHandler, [&](HRESULT hr, IUnknown* c) {
        result = hr;
        if (SUCCEEDED(hr) && c) {
          c->AddRef();
          controller = c;
        }
        done = true;
        return S_OK;
      });
  hr = Slot<CreateControllerFn>(environment, kEnvironmentCreateController)(environment, hwnd,
                                                                           controllerHandler);
  const bool made = SUCCEEDED(hr) && PumpUntil(done, kStartMs);
  controllerHandler->Forget();
  controllerHandler->Release();
  Release(environment);
  if (!made || FAILED(result) || !controller) {
    Release(controller);
    return noRuntime();
  }

  void* webview = nullptr;
  if (FAILED(Slot<GetObjectFn>(controller, kControllerGetCoreWebView2)(controller, &webview)) ||
      !webview || !ApplyBrowserSettings(webview, options.devTools)) {
    Release(webview);
    Slot<CallFn>(controller, kControllerClose)(controller);
    Release(controller);
    DestroyWindow(hwnd);
    TellWhyNoWindow("the WebView2 Runtime refused the program's browser settings.");
    return nullptr;
  }
  auto host = std::make_unique<Win32WebView>(hwnd, controller, webview);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return host;
}

WebView* FindOwnWindow(const std::string& title) {
  std::lock_guard lock(hostsMutex);
  for (Win32WebView* h : hosts) {
    if (h->Title() == title) return h;
  }
  return nullptr;
}

void MakeFrameless(WebView& view) {
  Win32WebView* h = AsHost(view);
  if (!h) return;
  LONG_PTR style = GetWindowLongPtrW(h->hwnd(), GWL_STYLE);
  style &= ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME | WS_SYSMENU);
  style |= WS_POPUP;
  SetWindowLongPtrW(h->hwnd(), GWL_STYLE, style);
  SetWindowPos(h->hwnd(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

bool CapturePointer(WebView& view, PointerCaptureHandlers handlers) {
  Win32WebView* h = AsHost(view);
  if (!h) return false;
  h->capture = std::move(handlers);
  SetCapture(h->hwnd());
  return GetCapture() == h->hwnd();
}

void ReleasePointerCapture(WebView& view) {
  Win32WebView* h = AsHost(view);
  if (!h) return;
  h->capture = {};
  if (GetCapture() == h->hwnd()) ReleaseCapture();
}

}  // namespace pw::platform::win32
