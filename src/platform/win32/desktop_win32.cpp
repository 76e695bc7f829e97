// The Win32 desktop: the Windows build's only one. StartUi prepares the UI thread for the page
// host (a single-threaded COM apartment, which WebView2 needs, and per-monitor DPI awareness so
// that window and pointer coordinates are the screen's pixels).
#include <windows.h>
#include <objbase.h>
// windows.h names a function of its own OpenDesktop (a macro for OpenDesktopW).
#undef OpenDesktop

#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "win32_desktop.h"

namespace pw::platform {
namespace {

class Win32Windows final : public WindowServices {
 public:
  WebView* FindOwnWindow(const std::string& title) override { return win32::FindOwnWindow(title); }
  std::optional<Rect> WorkAreaContaining(int x, int y) override {
    return win32::WorkAreaContaining(x, y);
  }
  int PrimaryScreenHeight() override { return win32::PrimaryScreenHeight(); }
  void MakeFrameless(WebView& view) override { win32::MakeFrameless(view); }
  std::optional<Point> PointerPosition() override { return win32::PointerPosition(); }
  bool CapturePointer(WebView& view, PointerCaptureHandlers handlers) override {
    return win32::CapturePointer(view, std::move(handlers));
  }
  void ReleasePointerCapture(WebView& view) override { win32::ReleasePointerCapture(view); }
  std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) override {
    return win32::FindTopLevelWindow(exactTitle);
  }
  bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) override {
    return win32::RaiseExistingMainWindow(matches);
  }
};

class Win32Dialogs final : public DialogServices {
 public:
  void ShowMessageBox(const std::string& caption, const std::string& text) override {
    win32::ShowMessageBox(caption, text);
  }
  std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                        const std::string& suggestedName) override {
    return win32::ChooseFile(kind, title, suggestedName);
  }
  bool OpenUri(const std::string& uri) override { return win32::OpenUri(uri); }
};

class Win32Desktop final : public Desktop {
 public:
  Win32Desktop() : injector_(win32::CreateInjector()), capture_(win32::CreateCapture()) {}

  std::string Name() const override { return "win32"; }
  // The hooks see, swallow and tell apart every event; windows and points are the screen's.
  DesktopCapabilities Capabilities() const override {
    DesktopCapabilities caps;
    caps.trayIcon = trayShown_->load();
    return caps;
  }
  bool StartUi() override {
    if (!uiStarted_) {
      uiStarted_ = true;
      SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
      const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      uiOk_ = SUCCEEDED(hr) && GetDesktopWindow() != nullptr;
    }
    return uiOk_;
  }
  Input& Injector() override { return *injector_; }
  InputCapture& Observer() override { return *capture_; }
  HotkeyGrabber& Hotkeys() override { return *capture_; }
  KeyNames& Keys() override { return *injector_; }
  std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) override {
    if (!uiOk_) return nullptr;
    return win32::CreateWebView(options);
  }
  WindowServices& Windows() override { return windows_; }
  DialogServices& Dialogs() override { return dialogs_; }
  std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                           std::function<void()> shownChanged) override {
    if (!uiOk_) return nullptr;
    return win32::CreateTrayIcon(std::move(onCommand), std::move(shownChanged), trayShown_);
  }

 private:
  // Whether the shell holds our tray icon; written by the icon, read by Capabilities.
  std::shared_ptr<std::atomic<bool>> trayShown_ = std::make_shared<std::atomic<bool>>(false);
  // Constant after construction.
  std::unique_ptr<win32::Injector> injector_;
  std::unique_ptr<InputCapture> capture_;
  // UI thread only.
  bool uiStarted_ = false;
  bool uiOk_ = false;
  Win32Windows windows_;
  Win32Dialogs dialogs_;
};

}  // namespace

std::vector<DesktopKind> AvailableDesktops() { return {DesktopKind::Win32}; }

std::unique_ptr<Desktop> OpenDesktop(DesktopKind) { return std::make_unique<Win32Desktop>(); }
std::unique_ptr<Desktop> OpenChosenDesktop(const DesktopChoice& choice) {
  return OpenDesktop(choice.kind);
}

}  // namespace pw::platform
