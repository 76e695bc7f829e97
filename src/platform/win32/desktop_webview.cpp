// The page host on WebView2 through the webview library's C API. The library (libwebview.dll,
// built with its own WebView2 loader) is loaded at run time from the program's folder, so the
// program starts, and its command-line modes run, where it is missing; CreateWebView then
// returns null and the shell reports that the page cannot be shown.
//
// Browser settings are fixed right after creation on the WebView2 objects the library exposes:
// no default context menu, no zoom control, no developer tools, no status bar, no browser
// accelerator keys. The interfaces are declared here from the published WebView2 reference,
// only as far as these calls need (method order of each vtable as documented).
//
// Scripts evaluated while the page set by SetHtml is still loading would run in the empty
// document it replaces and be lost; they wait until WebView2 reports the navigation completed.
#include <windows.h>

#include <unknwn.h>

#include <atomic>

#include <map>
#include <mutex>
#include <vector>

#include "platform/system.h"
#include "win32_desktop.h"
#include "win32_util.h"

namespace pw::platform::win32 {
namespace {

// --- the webview library's C API (0.12) ---
using webview_t = void*;
struct WebviewApi {
  webview_t (*create)(int debug, void* window) = nullptr;
  int (*destroy)(webview_t) = nullptr;
  int (*run)(webview_t) = nullptr;
  int (*terminate)(webview_t) = nullptr;
  int (*dispatch)(webview_t, void (*fn)(webview_t, void*), void* arg) = nullptr;
  void* (*get_window)(webview_t) = nullptr;
  void* (*get_native_handle)(webview_t, int kind) = nullptr;
  int (*set_title)(webview_t, const char*) = nullptr;
  int (*set_size)(webview_t, int width, int height, int hints) = nullptr;
  int (*set_html)(webview_t, const char*) = nullptr;
  int (*eval)(webview_t, const char*) = nullptr;
  int (*bind)(webview_t, const char* name, void (*fn)(const char* id, const char* req, void* arg),
              void* arg) = nullptr;
  int (*return_)(webview_t, const char* id, int status, const char* result) = nullptr;
  bool complete = false;
};
constexpr int kNativeHandleBrowserController = 2;
constexpr int kHintNone = 0;

template <typename Fn>
bool Resolve(HMODULE lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  return out != nullptr;
}

// Loaded once; the library stays for the life of the process.
const WebviewApi& Api() {
  static const WebviewApi api = [] {
    WebviewApi a;
    const std::wstring path = WidePath(ExecutableDir() + "/libwebview.dll");
    // Only the program's own copy: never a library found on the search path.
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!lib) return a;
    a.complete =
        Resolve(lib, "webview_create", a.create) && Resolve(lib, "webview_destroy", a.destroy) &&
        Resolve(lib, "webview_run", a.run) && Resolve(lib, "webview_terminate", a.terminate) &&
        Resolve(lib, "webview_dispatch", a.dispatch) &&
        Resolve(lib, "webview_get_window", a.get_window) &&
        Resolve(lib, "webview_get_native_handle", a.get_native_handle) &&
        Resolve(lib, "webview_set_title", a.set_title) &&
        Resolve(lib, "webview_set_size", a.set_size) &&
        Resolve(lib, "webview_set_html", a.set_html) && Resolve(lib, "webview_eval", a.eval) &&
        Resolve(lib, "webview_bind", a.bind) && Resolve(lib, "webview_return", a.return_);
    return a;
  }();
  return api;
}

// --- WebView2: the vtable slots used here (ICoreWebView2Controller::get_CoreWebView2,
// ICoreWebView2::get_Settings, the ICoreWebView2Settings setters and
// ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled).
using ComMethod = HRESULT(STDMETHODCALLTYPE*)(void* self, ...);
void** VTable(void* object) { return *static_cast<void***>(object); }
template <typename Fn>
Fn Slot(void* object, int index) {
  return reinterpret_cast<Fn>(VTable(object)[index]);
}
using GetObjectFn = HRESULT(STDMETHODCALLTYPE*)(void* self, void** out);
using PutBoolFn = HRESULT(STDMETHODCALLTYPE*)(void* self, BOOL value);
using QueryInterfaceFn = HRESULT(STDMETHODCALLTYPE*)(void* self, const GUID& iid, void** out);
using ReleaseFn = ULONG(STDMETHODCALLTYPE*)(void* self);

constexpr int kControllerGetCoreWebView2 = 25;
constexpr int kWebViewGetSettings = 3;
constexpr int kWebViewAddNavigationCompleted = 15;
constexpr int kWebViewRemoveNavigationCompleted = 16;
constexpr int kSettingsPutIsStatusBarEnabled = 10;
constexpr int kSettingsPutAreDevToolsEnabled = 12;
constexpr int kSettingsPutAreDefaultContextMenusEnabled = 14;
constexpr int kSettingsPutIsZoomControlEnabled = 18;
constexpr int kSettings3PutAreBrowserAcceleratorKeysEnabled = 24;
constexpr GUID kIidSettings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};

void Release(void* object) {
  if (object) Slot<ReleaseFn>(object, 2)(object);
}

// False when the objects could not be reached; the caller then refuses the host.
bool ApplyBrowserSettings(void* controller, bool devTools) {
  if (!controller) return false;
  void* webview = nullptr;
  if (FAILED(Slot<GetObjectFn>(controller, kControllerGetCoreWebView2)(controller, &webview)) ||
      !webview) {
    return false;
  }
  void* settings = nullptr;
  const HRESULT got = Slot<GetObjectFn>(webview, kWebViewGetSettings)(webview, &settings);
  Release(webview);
  if (FAILED(got) || !settings) return false;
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

// The web view of a controller (a reference of its own), or null.
void* CoreWebView(void* controller) {
  void* webview = nullptr;
  if (!controller ||
      FAILED(Slot<GetObjectFn>(controller, kControllerGetCoreWebView2)(controller, &webview))) {
    return nullptr;
  }
  return webview;
}

// ICoreWebView2NavigationCompletedEventHandler: IUnknown and Invoke(sender, args), calling `fn`
// on the UI thread for every completed navigation of the main frame.
struct EventRegistrationToken {
  std::int64_t value;
};
class NavigationCompletedHandler final : public IUnknown {
 public:
  static constexpr GUID kIidHandler = {
      0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  explicit NavigationCompletedHandler(std::function<void()> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    const bool known = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidHandler);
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
  virtual HRESULT STDMETHODCALLTYPE Invoke(void* /*sender*/, void* /*args*/) {
    if (fn_) fn_();
    return S_OK;
  }
  void Forget() { fn_ = nullptr; }

 private:
  std::function<void()> fn_;
  std::atomic<ULONG> refs_{1};
};
using AddHandlerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, IUnknown* handler,
                                                 EventRegistrationToken* token);
using RemoveHandlerFn = HRESULT(STDMETHODCALLTYPE*)(void* self, EventRegistrationToken token);

class Win32WebView;
// The program's own page hosts, by window; guarded by hostsMutex.
std::mutex hostsMutex;
std::vector<Win32WebView*> hosts;

constexpr wchar_t kHostProperty[] = L"PulsewrightHost";

class Win32WebView final : public WebView {
 public:
  Win32WebView(webview_t w, HWND hwnd) : w_(w), hwnd_(hwnd) {
    // Told when a page has loaded; without the notice scripts run at once, as before.
    core_ = CoreWebView(Api().get_native_handle(w_, kNativeHandleBrowserController));
    if (core_) {
      loaded_ = new NavigationCompletedHandler([this] { OnPageLoaded(); });
      if (FAILED(Slot<AddHandlerFn>(core_, kWebViewAddNavigationCompleted)(core_, loaded_,
                                                                           &loadedToken_))) {
        loaded_->Release();
        loaded_ = nullptr;
      }
    }
    SetPropW(hwnd_, kHostProperty, this);
    oldProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc)));
    std::lock_guard lock(hostsMutex);
    hosts.push_back(this);
  }

  ~Win32WebView() override {
    {
      std::lock_guard lock(hostsMutex);
      std::erase(hosts, this);
    }
    if (IsWindow(hwnd_)) {
      SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
      RemovePropW(hwnd_, kHostProperty);
    }
    if (loaded_) {
      Slot<RemoveHandlerFn>(core_, kWebViewRemoveNavigationCompleted)(core_, loadedToken_);
      loaded_->Forget();
      loaded_->Release();
    }
    Release(core_);
    Api().destroy(w_);
  }

  void SetTitle(const std::string& title) override {
    title_ = title;
    Api().set_title(w_, title.c_str());
  }
  std::string Title() const override { return title_; }
  void SetSize(int width, int height) override { Api().set_size(w_, width, height, kHintNone); }

  void Bind(const std::string& name, SyncFn fn) override {
    Binding& b = bindings_[name];
    b = Binding{this, std::move(fn), nullptr};
    Api().bind(w_, name.c_str(), &OnCall, &b);
  }
  void BindAsync(const std::string& name, AsyncFn fn) override {
    Binding& b = bindings_[name];
    b = Binding{this, nullptr, std::move(fn)};
    Api().bind(w_, name.c_str(), &OnCall, &b);
  }
  void Resolve(const std::string& id, int status, const std::string& result) override {
    Api().return_(w_, id.c_str(), status, result.c_str());
  }
  void Eval(const std::string& script) override {
    if (loading_) {
      if (held_.size() < kMaxHeldScripts) held_.push_back(script);
      return;
    }
    Api().eval(w_, script.c_str());
  }
  void SetHtml(const std::string& html) override {
    loading_ = loaded_ != nullptr;
    Api().set_html(w_, html.c_str());
  }
  void Dispatch(std::function<void()> fn) override {
    auto* task = new std::function<void()>(std::move(fn));
    Api().dispatch(w_, &RunTask, task);
  }
  void Run() override { Api().run(w_); }
  // The library ends its loop with a quit message posted to the calling thread's queue, so
  // from any other thread the loop would never hear of it: it is always asked on the UI thread.
  void Terminate() override {
    Api().dispatch(
        w_, [](webview_t w, void*) { Api().terminate(w); }, nullptr);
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

 private:
  struct Binding {
    Win32WebView* view = nullptr;
    SyncFn sync;
    AsyncFn async;
  };

  static void OnCall(const char* id, const char* req, void* arg) {
    auto* b = static_cast<Binding*>(arg);
    const std::string args = req ? req : "[]";
    if (b->sync) {
      // The library hands the page an empty reply as undefined and any other text to
      // JSON.parse (where the text "undefined" would be refused).
      const std::string reply = b->sync(args);
      Api().return_(b->view->w_, id, 0, reply.c_str());
    } else if (b->async) {
      b->async(id, args);
    }
  }

  void OnPageLoaded() {
    if (!loading_) return;
    loading_ = false;
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    for (const auto& script : held) Api().eval(w_, script.c_str());
  }

  static void RunTask(webview_t, void* arg) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(arg));
    (*task)();
  }

  static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<Win32WebView*>(GetPropW(hwnd, kHostProperty));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
      case WM_EXITSIZEMOVE:
        if (self->settled_) self->settled_();
        break;
      case WM_DESTROY:
        if (self->destroyed_) self->destroyed_();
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
    return CallWindowProcW(self->oldProc_, hwnd, msg, wParam, lParam);
  }

  webview_t w_;
  HWND hwnd_;
  WNDPROC oldProc_ = nullptr;
  std::string title_;
  std::map<std::string, Binding> bindings_;
  std::function<void()> settled_;
  std::function<void()> destroyed_;
  // Scripts evaluated while the page set by SetHtml loads; see Eval. The cap bounds what a page
  // that never finishes loading can hold.
  static constexpr std::size_t kMaxHeldScripts = 1024;
  void* core_ = nullptr;  // ICoreWebView2, a reference of ours
  NavigationCompletedHandler* loaded_ = nullptr;
  EventRegistrationToken loadedToken_{};
  bool loading_ = false;
  std::vector<std::string> held_;
};

Win32WebView* AsHost(WebView& view) { return dynamic_cast<Win32WebView*>(&view); }

}  // namespace

// Without a window the program would end without a word; the user is told why instead.
void TellWhyNoWindow(const char* why) {
  ShowMessageBox("UI Error", std::string("Pulsewright cannot show its window: ") + why);
}

std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) {
  const WebviewApi& api = Api();
  if (!api.complete) {
    TellWhyNoWindow(
        "libwebview.dll is missing beside pulsewright.exe or is not the expected "
        "version. Reinstall Pulsewright.");
    return nullptr;
  }
  webview_t w = api.create(options.devTools ? 1 : 0, nullptr);
  if (!w) {
    TellWhyNoWindow(
        "the Microsoft Edge WebView2 Runtime is not installed or cannot start. "
        "Install it and start Pulsewright again.");
    return nullptr;
  }
  HWND hwnd = static_cast<HWND>(api.get_window(w));
  if (!hwnd || !ApplyBrowserSettings(api.get_native_handle(w, kNativeHandleBrowserController),
                                     options.devTools)) {
    api.destroy(w);
    TellWhyNoWindow("the WebView2 Runtime refused the program's browser settings.");
    return nullptr;
  }
  return std::make_unique<Win32WebView>(w, hwnd);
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
