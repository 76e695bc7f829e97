// The X11 desktop as one object: XTest injection, the XInput 2 observer and grabber, GTK
// windows and dialogs. X11 offers everything the program asks of a desktop.
#include <atomic>
#include <memory>

#include "platform/gtk/gtk_ui.h"
#include "platform/x11/x11_backend.h"
#include "x11_display.h"

namespace pw::platform::x11 {

WebView* DesktopWindows::FindOwnWindow(const std::string& title) {
  return gtk::FindOwnWindow(title);
}
std::optional<Rect> DesktopWindows::WorkAreaContaining(int x, int y) {
  return gtk::WorkAreaContaining(x, y);
}
int DesktopWindows::PrimaryScreenHeight() { return gtk::PrimaryScreenHeight(); }
void DesktopWindows::MakeFrameless(WebView& view) { gtk::MakeFrameless(view); }
void DesktopWindows::ConfirmShown(WebView& view, std::function<void(bool shown)> done) {
  gtk::ConfirmShown(view, std::move(done));
}
std::optional<Point> DesktopWindows::PointerPosition() { return gtk::PointerPosition(); }
bool DesktopWindows::CapturePointer(WebView& view, PointerCaptureHandlers handlers) {
  return gtk::CapturePointer(view, std::move(handlers));
}
void DesktopWindows::ReleasePointerCapture(WebView& view) { gtk::ReleasePointerCapture(view); }
std::unique_ptr<ForeignWindow> DesktopWindows::FindTopLevelWindow(const std::string& exactTitle) {
  return x11::FindTopLevelWindow(exactTitle);
}
bool DesktopWindows::RaiseExistingMainWindow(
    const std::function<bool(const std::string&)>& matches) {
  return x11::RaiseExistingMainWindow(matches);
}

namespace {

class X11Desktop final : public Desktop {
 public:
  X11Desktop() : injector_(CreateInjector()), capture_(CreateCapture()) {
    gtk::PrepareEnvironment();  // constructed at start-up, before any thread
  }

  std::string Name() const override { return "x11"; }
  DesktopCapabilities Capabilities() const override {
    DesktopCapabilities caps;
    caps.trayIcon = trayShown_->load();
    return caps;
  }
  bool StartUi() override {
    if (!gtk::StartUi()) return false;
    // GDK installs its own handler when it opens its display; ours must come after it.
    if (!lossHandled_) x11::InstallDisplayLossHandler();
    lossHandled_ = true;
    return true;
  }
  Input& Injector() override { return *injector_; }
  InputCapture& Observer() override { return *capture_; }
  HotkeyGrabber& Hotkeys() override { return *capture_; }
  KeyNames& Keys() override { return *injector_; }
  std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) override {
    return gtk::CreateWebView(options);
  }
  WindowServices& Windows() override { return windows_; }
  DialogServices& Dialogs() override { return dialogs_; }
  std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                           std::function<void()> shownChanged) override {
    return gtk::CreateTrayIcon(std::move(onCommand), std::move(shownChanged), trayShown_);
  }

 private:
  // Constant after construction.
  std::unique_ptr<x11::Injector> injector_;
  std::unique_ptr<InputCapture> capture_;
  DesktopWindows windows_;
  gtk::Dialogs dialogs_;
  bool lossHandled_ = false;  // UI thread only
  // Whether a tray host has taken our icon; written by the icon, read by Capabilities.
  std::shared_ptr<std::atomic<bool>> trayShown_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<Desktop> OpenDesktop() { return std::make_unique<X11Desktop>(); }

}  // namespace pw::platform::x11
