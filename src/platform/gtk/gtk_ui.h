// The GTK half of the desktop backends: the toolkit's start, the WebKitGTK page host, monitors,
// frameless windows, the pointer capture of a drag and the dialogs. Shared by every desktop
// whose windows are GTK windows. UI thread only (OpenUri: any thread).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/panel_window.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace pw::platform::gtk {

// Start-up only, before any thread starts: sets the environment the toolkit and the web view
// read, for one small local page drawn in software (the script engine's interpreter, thread
// pools of one, no GL display). A variable the user has set is left as it is.
void PrepareEnvironment();
// The variables PrepareEnvironment set (the user's own are not listed): programs started for
// the user, such as a link's browser, are started without them.
const std::vector<const char*>& ToolkitEnvironmentSet();

// Initialises GTK once and registers the program's resources. Later calls return the first
// answer. Until it succeeded, everything below except OpenUri answers
// null or nothing.
bool StartUi();
// Whether StartUi succeeded. UI thread only.
bool UiStarted();

std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options);
WebView* FindOwnWindow(const std::string& title);
std::optional<Rect> WorkAreaContaining(int x, int y);
int PrimaryScreenHeight();
void MakeFrameless(WebView& view);
void ConfirmShown(WebView& view, std::function<void(bool shown)> done);
std::optional<Point> PointerPosition();
bool CapturePointer(WebView& view, PointerCaptureHandlers handlers);
void ReleasePointerCapture(WebView& view);

void ShowMessageBox(const std::string& caption, const std::string& text);
std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                      const std::string& suggestedName);
bool OpenUri(const std::string& uri);
// One style provider for the whole screen, replaced on every call: menus (a <select>'s list is
// a GtkMenu) drawn in the given colours. Fields that are not "#rrggbb" are left out.
void SetPopupColours(const PopupColours& colours);

// The tray icon as a StatusNotifierItem on the session bus; null before StartUi. `shown` says,
// for any thread, whether a tray host has taken it; `shownChanged` runs when that changes.
std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                         std::function<void()> shownChanged,
                                         std::shared_ptr<std::atomic<bool>> shown);

// The dialogs of every desktop whose windows are GTK windows: the functions above as the
// desktop's DialogServices.
class Dialogs final : public DialogServices {
 public:
  void ShowMessageBox(const std::string& caption, const std::string& text) override {
    gtk::ShowMessageBox(caption, text);
  }
  std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                        const std::string& suggestedName) override {
    return gtk::ChooseFile(kind, title, suggestedName);
  }
  bool OpenUri(const std::string& uri) override { return gtk::OpenUri(uri); }
  void SetPopupColours(const PopupColours& colours) override { gtk::SetPopupColours(colours); }
};

}  // namespace pw::platform::gtk
