// The Win32 desktop's parts, for its Desktop object (desktop_win32.cpp). No Win32 type appears
// here.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/panel_window.h"
#include "platform/window.h"

namespace pw::platform::win32 {

// SendInput; it also names keys after the active keyboard layout (GetKeyNameTextW).
class Injector : public Input, public KeyNames {};
std::unique_ptr<Injector> CreateInjector();

// The low-level hooks with raw input and the session notices. Never null.
std::unique_ptr<InputCapture> CreateCapture();

// The page host on WebView2 (null without WebView2Loader.dll or a WebView2 runtime), and what
// works on its window.
std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options);
WebView* FindOwnWindow(const std::string& title);
void MakeFrameless(WebView& view);
bool CapturePointer(WebView& view, PointerCaptureHandlers handlers);
void ReleasePointerCapture(WebView& view);

// The tray icon in the notification area; `shown` says whether the shell holds it.
std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                         std::function<void()> shownChanged,
                                         std::shared_ptr<std::atomic<bool>> shown);

std::optional<Rect> WorkAreaContaining(int x, int y);
int PrimaryScreenHeight();
std::optional<Point> PointerPosition();
std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle);
bool RaiseExistingMainWindow(const std::function<bool(const std::string& title)>& matches);
void ShowMessageBox(const std::string& caption, const std::string& text);
std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                      const std::string& suggestedName);
bool OpenUri(const std::string& uri);

}  // namespace pw::platform::win32
