// A stand-in for the WebView2 runtime, built as EmbeddedBrowserWebView.dll, so that the page
// host runs under wine, which has no browser runtime. Microsoft's loader (WebView2Loader.dll)
// finds it the way it finds a real runtime: the folder named by the value "EBWebView" of
// HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} ends
// in a version (its third number a build new enough for the loader), and the library is
// FOLDER\EBWebView\x64\EmbeddedBrowserWebView.dll, whose
// CreateWebViewEnvironmentWithOptionsInternal the loader calls (and whose environment must also
// answer the loader's own interface query, kIidLoaderEnvironment).
//
// The stand-in serves the environment, controller, web view and settings objects, answers
// asynchronously on the calling thread's message loop as the runtime does, and writes down what
// its callers do: every setting written, every script added or run, every interface asked for
// that it does not serve, and every method it does not serve. It also plays the page's part
// on request: finishing the load of the document it was given, posting a message to the host
// the way the page's scripts do (FakeWebView2PostFromPage), following a link elsewhere
// (FakeWebView2NavigateFromPage) and asking for a new window (FakeWebView2OpenWindowFromPage).
//
// When the environment names a file in PULSEWRIGHT_FAKE_WEBVIEW2_JOURNAL, every journal line is
// also appended there, so that a whole program run on the stand-in can be checked from outside.
// PULSEWRIGHT_FAKE_WEBVIEW2_PAGE_CALLS (messages, a line each) makes the stand-in play a page
// of its own there: each document it is given finishes loading at once, and the page then
// posts those messages. A panel process (started with "--child") reads
// PULSEWRIGHT_FAKE_WEBVIEW2_CHILD_JOURNAL and PULSEWRIGHT_FAKE_WEBVIEW2_CHILD_PAGE_CALLS instead
// when they are set, so that a program and the panels it starts keep journals of their own and
// each plays a page of its own.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces.h"

using namespace pw::fakewebview2;

namespace {

std::mutex journalMutex;
std::string journal;

// The name of the environment variable this process reads for `name` (a FAKE_WEBVIEW2 name
// without its prefix): the panel processes' own one when this is a panel process and it is set.
std::wstring VariableName(const wchar_t* name) {
  const std::wstring plain = std::wstring(L"PULSEWRIGHT_FAKE_WEBVIEW2_") + name;
  const std::wstring child = std::wstring(L"PULSEWRIGHT_FAKE_WEBVIEW2_CHILD_") + name;
  const wchar_t* line = GetCommandLineW();
  const bool panel = line && std::wcsstr(line, L" --child ") != nullptr;
  if (panel && GetEnvironmentVariableW(child.c_str(), nullptr, 0) > 0) return child;
  return plain;
}

std::string Narrow(const wchar_t* text) {
  if (!text) return "(null)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void Note(const std::string& line) {
  std::lock_guard lock(journalMutex);
  journal += line;
  journal += '\n';
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(VariableName(L"JOURNAL").c_str(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + '\n';
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string GuidText(REFIID iid) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  return buf;
}

LPWSTR TaskString(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

// Work run later on the thread that created the environment, through its message loop: the
// runtime answers every request asynchronously on the caller's UI thread.
constexpr UINT kRunTask = WM_APP + 0x57;
HWND taskWindow = nullptr;

LRESULT CALLBACK TaskProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void EnsureTaskWindow() {
  if (taskWindow) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &TaskProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PulsewrightFakeWebView2Tasks";
  RegisterClassW(&wc);
  taskWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
}

void Later(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  if (!taskWindow || !PostMessageW(taskWindow, kRunTask, 0, reinterpret_cast<LPARAM>(task))) {
    delete task;
  }
}

// Reference counting and QueryInterface for one object serving the interfaces in `iids`.
template <typename Interface>
class Object : public Interface {
 public:
  explicit Object(const char* name, std::vector<GUID> iids) : name_(name), iids_(std::move(iids)) {}
  virtual ~Object() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const GUID& g : iids_) known = known || IsEqualIID(iid, g);
    if (!known) {
      Note(std::string(name_) + " QueryInterface unserved " + GuidText(iid));
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  HRESULT Unserved(const char* method) {
    Note(std::string(name_) + " unserved " + method);
    return E_NOTIMPL;
  }
  HRESULT PutBool(const char* what, BOOL on) {
    Note(std::string(name_) + " " + what + "=" + (on ? "1" : "0"));
    return S_OK;
  }
  HRESULT GetBool(const char* what, BOOL* out, BOOL value) {
    if (!out) {
      Note(std::string(name_) + " " + what + " read into no place");
      return E_POINTER;
    }
    *out = value;
    return S_OK;
  }

  const char* name_;

 private:
  std::vector<GUID> iids_;
  std::atomic<ULONG> refs_{1};
};

// Handlers added to the events of one object; adding returns a token, removing takes it.
class Events {
 public:
  HRESULT Add(const char* owner, const char* event, EventHandler* h, Token* token) {
    if (!h || !token) return E_POINTER;
    h->AddRef();
    token->value = ++next_;
    handlers_[event].push_back({token->value, h});
    Note(std::string(owner) + " add " + event);
    return S_OK;
  }
  HRESULT Remove(const char* event, Token token) {
    auto& list = handlers_[event];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first == token.value) {
        it->second->Release();
        list.erase(it);
        return S_OK;
      }
    }
    return S_OK;
  }
  void Fire(const char* event, IUnknown* sender, IUnknown* args) {
    const auto list = handlers_[event];  // a handler may remove itself
    for (const auto& [token, h] : list) h->Invoke(sender, args);
  }
  ~Events() {
    for (auto& [event, list] : handlers_) {
      for (auto& [token, h] : list) h->Release();
    }
  }

 private:
  std::map<std::string, std::vector<std::pair<INT64, EventHandler*>>> handlers_;
  INT64 next_ = 0;
};

#define PW_EVENT(owner, event)                                                    \
  HRESULT STDMETHODCALLTYPE add_##event(EventHandler* h, Token* token) override { \
    return events_.Add(owner, #event, h, token);                                  \
  }                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##event(Token token) override {                \
    return events_.Remove(#event, token);                                         \
  }
#define PW_UNSERVED(method) \
  HRESULT STDMETHODCALLTYPE method() override { return Unserved(#method); }
#define PW_SETTING(name, initial)                                                                 \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* on) override { return GetBool(#name, on, name##_); } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL on) override {                                        \
    name##_ = on;                                                                                 \
    return PutBool(#name, on);                                                                    \
  }                                                                                               \
  BOOL name##_ = initial;

class Settings final : public Object<ICoreWebView2Settings3> {
 public:
  Settings() : Object("settings", {kIidSettings, kIidSettings2, kIidSettings3}) {}
  PW_SETTING(IsScriptEnabled, TRUE)
  PW_SETTING(IsWebMessageEnabled, TRUE)
  PW_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  PW_SETTING(IsStatusBarEnabled, TRUE)
  PW_SETTING(AreDevToolsEnabled, TRUE)
  PW_SETTING(AreDefaultContextMenusEnabled, TRUE)
  PW_SETTING(AreHostObjectsAllowed, TRUE)
  PW_SETTING(IsZoomControlEnabled, TRUE)
  PW_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* agent) override {
    if (!agent) return E_POINTER;
    *agent = TaskString(L"PulsewrightFakeWebView2");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
    Note("settings UserAgent=" + Narrow(agent));
    return S_OK;
  }
  PW_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit WebMessageArgs(std::wstring text) : Object("message", {}), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = TaskString(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    // The page posted a string: as JSON it is that string quoted. The messages the tests post
    // hold no character that needs more than the backslash escapes below.
    if (!json) return E_POINTER;
    std::wstring quoted = L"\"";
    for (wchar_t c : text_) {
      if (c == L'"' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    *json = TaskString(quoted + L"\"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text) return E_POINTER;
    *text = TaskString(text_);
    return S_OK;
  }

 private:
  std::wstring text_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit NavigationArgs(UINT64 id) : Object("navigation", {}), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    if (!success) return E_POINTER;
    *success = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
};

// A navigation about to start: its address, and whether a handler cancelled it.
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user, UINT64 id)
      : Object("navigation starting", {}), uri_(std::move(uri)), user_(user), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = TaskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    return GetBool("IsUserInitiated", user, user_ ? TRUE : FALSE);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    return GetBool("IsRedirected", redirected, FALSE);
  }
  PW_UNSERVED(get_RequestHeaders)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    return GetBool("Cancel", cancel, cancel_);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  bool user_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

// A window the page asks for (window.open, a link with a target): handled or not.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : Object("new window", {}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = TaskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(IUnknown*) override { return Unserved("put_NewWindow"); }
  HRESULT STDMETHODCALLTYPE get_NewWindow(IUnknown** webview) override {
    if (!webview) return E_POINTER;
    *webview = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return GetBool("Handled", handled, handled_);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    return GetBool("IsUserInitiated", user, TRUE);
  }
  PW_UNSERVED(GetDeferral)
  PW_UNSERVED(get_WindowFeatures)
  bool handled() const { return handled_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

class WebView;
WebView* current = nullptr;  // the newest web view alive; used on the UI thread only

class WebView final : public Object<ICoreWebView2> {
 public:
  WebView() : Object("webview", {kIidWebView}) { current = this; }
  ~WebView() override {
    if (current == this) current = nullptr;
    settings_->Release();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(IUnknown** out) override {
    if (!out) return E_POINTER;
    settings_->AddRef();
    *out = static_cast<ICoreWebView2Settings3*>(settings_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!uri) return E_POINTER;
    *uri = TaskString(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    Note("webview Navigate " + Narrow(uri));
    if (!Starting(uri ? uri : L"", false)) return S_OK;
    return StartLoading();
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    Note("webview NavigateToString " + Narrow(html));
    // The runtime shows a document given as text at about:blank.
    if (!Starting(L"about:blank", false)) return S_OK;
    const HRESULT hr = StartLoading();
    PlayPageCalls();
    return hr;
  }
  PW_EVENT("webview", NavigationStarting)
  PW_EVENT("webview", ContentLoading)
  PW_EVENT("webview", SourceChanged)
  PW_EVENT("webview", HistoryChanged)
  PW_EVENT("webview", NavigationCompleted)
  PW_EVENT("webview", FrameNavigationStarting)
  PW_EVENT("webview", FrameNavigationCompleted)
  PW_EVENT("webview", ScriptDialogOpening)
  PW_EVENT("webview", PermissionRequested)
  PW_EVENT("webview", ProcessFailed)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                HandlerWithText* handler) override {
    const std::wstring id = std::to_wstring(++nextScript_);
    Note("webview AddScriptToExecuteOnDocumentCreated " + Narrow(id.c_str()) + " " +
         Narrow(script));
    Complete(handler, id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    Note("webview RemoveScriptToExecuteOnDocumentCreated " + Narrow(id));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, HandlerWithText* handler) override {
    Note(std::string("webview ExecuteScript") + (loading_ ? " (loading) " : " ") + Narrow(script));
    Complete(handler, L"null");
    return S_OK;
  }
  PW_UNSERVED(CapturePreview)
  PW_UNSERVED(Reload)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    Note("webview PostWebMessageAsJson " + Narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    Note("webview PostWebMessageAsString " + Narrow(text));
    return S_OK;
  }
  PW_EVENT("webview", WebMessageReceived)
  PW_UNSERVED(CallDevToolsProtocolMethod)
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    if (!id) return E_POINTER;
    *id = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
    return GetBool("CanGoBack", can, FALSE);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override {
    return GetBool("CanGoForward", can, FALSE);
  }
  PW_UNSERVED(GoBack)
  PW_UNSERVED(GoForward)
  PW_UNSERVED(GetDevToolsProtocolEventReceiver)
  PW_UNSERVED(Stop)
  PW_EVENT("webview", NewWindowRequested)
  PW_EVENT("webview", DocumentTitleChanged)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    if (!title) return E_POINTER;
    *title = TaskString(L"");
    return S_OK;
  }
  PW_UNSERVED(AddHostObjectToScript)
  PW_UNSERVED(RemoveHostObjectFromScript)
  PW_UNSERVED(OpenDevToolsWindow)
  PW_EVENT("webview", ContainsFullScreenElementChanged)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
    return GetBool("ContainsFullScreenElement", contains, FALSE);
  }
  PW_EVENT("webview", WebResourceRequested)
  PW_UNSERVED(AddWebResourceRequestedFilter)
  PW_UNSERVED(RemoveWebResourceRequestedFilter)
  PW_EVENT("webview", WindowCloseRequested)

  // The page's part, on the UI thread.
  void FinishLoading() {
    if (!loading_) return;
    loading_ = false;
    Note("page loaded");
    auto* args = new NavigationArgs(navigation_);
    events_.Fire("NavigationCompleted", static_cast<ICoreWebView2*>(this), args);
    args->Release();
  }
  void PostFromPage(const std::wstring& text) {
    Note("page posts " + Narrow(text.c_str()));
    auto* args = new WebMessageArgs(text);
    events_.Fire("WebMessageReceived", static_cast<ICoreWebView2*>(this), args);
    args->Release();
  }
  void Closed() { Note("webview closed"); }
  // The page follows a link to `uri` / asks for a new window on it.
  void NavigateFromPage(const std::wstring& uri) {
    const bool allowed = Starting(uri, true);
    Note("page navigates to " + Narrow(uri.c_str()) + (allowed ? ": allowed" : ": cancelled"));
    if (allowed) StartLoading();
  }
  void OpenWindowFromPage(const std::wstring& uri) {
    auto* args = new NewWindowArgs(uri);
    events_.Fire("NewWindowRequested", static_cast<ICoreWebView2*>(this), args);
    Note("page opens a window on " + Narrow(uri.c_str()) +
         (args->handled() ? ": handled by the host" : ": opened"));
    args->Release();
  }

 private:
  // NavigationStarting for `uri`; false when a handler cancelled it.
  bool Starting(const std::wstring& uri, bool user) {
    auto* args = new NavigationStartingArgs(uri, user, navigation_ + 1);
    events_.Fire("NavigationStarting", static_cast<ICoreWebView2*>(this), args);
    const bool cancelled = args->cancelled();
    args->Release();
    return !cancelled;
  }
  HRESULT StartLoading() {
    loading_ = true;
    ++navigation_;
    return S_OK;
  }
  void PlayPageCalls() {
    const std::wstring variable = VariableName(L"PAGE_CALLS");
    const DWORD n = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
    if (n == 0) return;
    std::wstring calls(n, L'\0');
    calls.resize(GetEnvironmentVariableW(variable.c_str(), calls.data(), n));
    AddRef();
    Later([this, calls] {
      FinishLoading();
      std::size_t start = 0;
      while (start < calls.size()) {
        std::size_t end = calls.find(L'\n', start);
        if (end == std::wstring::npos) end = calls.size();
        if (end > start) PostFromPage(calls.substr(start, end - start));
        start = end + 1;
      }
      Release();
    });
  }
  static void Complete(HandlerWithText* handler, const std::wstring& text) {
    if (!handler) return;
    handler->AddRef();
    Later([handler, text] {
      handler->Invoke(S_OK, text.c_str());
      handler->Release();
    });
  }

  Settings* settings_ = new Settings;
  Events events_;
  bool loading_ = false;
  UINT64 navigation_ = 0;
  int nextScript_ = 0;
};

class Controller final : public Object<ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : Object("controller", {kIidController}), parent_(parent) {}
  ~Controller() override { webview_->Release(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    return GetBool("IsVisible", visible, visible_);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    return PutBool("IsVisible", visible);
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    char line[96];
    std::snprintf(line, sizeof line, "controller Bounds=%ld,%ld,%ld,%ld", bounds.left, bounds.top,
                  bounds.right, bounds.bottom);
    Note(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    if (!factor) return E_POINTER;
    *factor = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    zoom_ = factor;
    Note("controller ZoomFactor=" + std::to_string(factor));
    return S_OK;
  }
  PW_EVENT("controller", ZoomFactorChanged)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) override {
    put_Bounds(bounds);
    return put_ZoomFactor(factor);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    Note("controller MoveFocus " + std::to_string(reason));
    return S_OK;
  }
  PW_EVENT("controller", MoveFocusRequested)
  PW_EVENT("controller", GotFocus)
  PW_EVENT("controller", LostFocus)
  PW_EVENT("controller", AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    parent_ = parent;
    Note("controller ParentWindow changed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    Note("controller Close");
    webview_->Closed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(IUnknown** out) override {
    if (!out) return E_POINTER;
    webview_->AddRef();
    *out = static_cast<ICoreWebView2*>(webview_);
    return S_OK;
  }

 private:
  HWND parent_;
  WebView* webview_ = new WebView;
  Events events_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  double zoom_ = 1.0;
};

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  Environment() : Object("environment", {kIidEnvironment, kIidLoaderEnvironment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                         HandlerWithResult* handler) override {
    Note(std::string("environment CreateCoreWebView2Controller") +
         (IsWindow(parent) ? " on a window" : " on no window"));
    if (!handler) return E_POINTER;
    handler->AddRef();
    Later([handler, parent] {
      auto* controller = new Controller(parent);
      handler->Invoke(S_OK, static_cast<ICoreWebView2Controller*>(controller));
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  PW_UNSERVED(CreateWebResourceResponse)
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (!version) return E_POINTER;
    *version = TaskString(L"120.0.2210.91");
    return S_OK;
  }
  PW_EVENT("environment", NewBrowserVersionAvailable)

 private:
  Events events_;
};

// Runs `fn` on the current web view on its UI thread.
void OnCurrent(std::function<void(WebView&)> fn) {
  Later([fn = std::move(fn)] {
    if (current) {
      fn(*current);
    } else {
      Note("no web view to act on");
    }
  });
}

}  // namespace

extern "C" {

// Called by the loader. The loader frees this library once the call returns, while the objects
// made here live on: the library pins itself in the process first.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool checkRunningInstance, int runtimeType,
                                                LPCWSTR userDataFolder, IUnknown* options,
                                                HandlerWithResult* handler) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal),
                     &self);
  Note(std::string("runtime asked for an environment: check running instance ") +
       (checkRunningInstance ? "yes" : "no") + ", runtime type " + std::to_string(runtimeType) +
       ", data folder " + Narrow(userDataFolder) + (options ? ", with options" : ", no options"));
  if (!handler) return E_POINTER;
  EnsureTaskWindow();
  handler->AddRef();
  Later([handler] {
    auto* env = new Environment;
    handler->Invoke(S_OK, static_cast<ICoreWebView2Environment*>(env));
    env->Release();
    handler->Release();
  });
  return S_OK;
}

// What the callers did so far, a line each; copies at most `capacity` bytes and returns the
// whole length.
__declspec(dllexport) size_t FakeWebView2Journal(char* out, size_t capacity) {
  std::lock_guard lock(journalMutex);
  if (out && capacity) {
    const size_t n = journal.size() < capacity - 1 ? journal.size() : capacity - 1;
    std::memcpy(out, journal.data(), n);
    out[n] = '\0';
  }
  return journal.size();
}

__declspec(dllexport) void FakeWebView2ClearJournal() {
  std::lock_guard lock(journalMutex);
  journal.clear();
}

// The page's part: the document finishes loading / the page posts `text` to the host, as
// window.chrome.webview.postMessage does. Safe from any thread; happens on the UI thread.
__declspec(dllexport) void FakeWebView2FinishLoading() {
  OnCurrent([](WebView& view) { view.FinishLoading(); });
}

__declspec(dllexport) void FakeWebView2NavigateFromPage(const wchar_t* uri) {
  OnCurrent([u = std::wstring(uri ? uri : L"")](WebView& view) { view.NavigateFromPage(u); });
}

__declspec(dllexport) void FakeWebView2OpenWindowFromPage(const wchar_t* uri) {
  OnCurrent([u = std::wstring(uri ? uri : L"")](WebView& view) { view.OpenWindowFromPage(u); });
}

__declspec(dllexport) void FakeWebView2PostFromPage(const wchar_t* text) {
  OnCurrent(
      [message = std::wstring(text ? text : L"")](WebView& view) { view.PostFromPage(message); });
}
}
