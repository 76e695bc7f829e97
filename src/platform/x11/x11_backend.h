// The X11 desktop's parts, for the X11 Desktop object and the tests that drive a real X server.
// No X11 type appears here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/capture.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/panel_window.h"

namespace pw::platform::x11 {

// The XTest injector; it also names keys after its copy of the active keymap. Without a display
// it drops what it is given, reports a 0 by 0 screen and names no key.
class Injector : public Input, public KeyNames {};
std::unique_ptr<Injector> CreateInjector();

// The XInput 2 observer and grabber. Never null.
std::unique_ptr<InputCapture> CreateCapture();

std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle);
bool RaiseExistingMainWindow(const std::function<bool(const std::string& title)>& matches);

// The window services of a desktop whose own windows are GTK windows on an X server (the X11
// desktop, and under Wayland the XWayland server): monitors, frameless windows and the pointer
// capture through GTK, other programs' windows through EWMH (under Wayland only XWayland's).
class DesktopWindows final : public WindowServices {
 public:
  WebView* FindOwnWindow(const std::string& title) override;
  std::optional<Rect> WorkAreaContaining(int x, int y) override;
  int PrimaryScreenHeight() override;
  void MakeFrameless(WebView& view) override;
  void ConfirmShown(WebView& view, std::function<void(bool shown)> done) override;
  std::optional<Point> PointerPosition() override;
  bool CapturePointer(WebView& view, PointerCaptureHandlers handlers) override;
  void ReleasePointerCapture(WebView& view) override;
  std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) override;
  bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) override;
};

// The whole X11 desktop (GTK windows, XTest, XInput 2). Never null: without a display the
// injector drops input, the observer returns at once and StartUi fails.
std::unique_ptr<Desktop> OpenDesktop();

}  // namespace pw::platform::x11
