// The desktop the program runs on, as one object: what it injects and observes, the hotkey
// grabs, the names of keys, the web view and window services, and dialogs.
//
// The system half of the platform (clock, events, files, IPC, processes, HTTPS, crypto) is fixed
// when the program is linked; the desktop half is chosen when it starts, because one Linux
// binary may find itself on an X11 or a Wayland session. The shell opens exactly one Desktop,
// before anything else needs it, and passes it down; nothing below the shell opens its own.
//
// Start-up is explicit: opening a desktop connects its injector and prepares (but does not run)
// its observer; StartUi initialises the UI toolkit once, and only after it do CreateWebView,
// FindOwnWindow, the work areas and the dialogs answer anything but null/nothing. Key names
// reach KeyDisplayName only once the shell installs Keys() with SetKeyNameSource.
//
// Threads: Injector() and Keys() are safe from any thread, Observer() and Hotkeys() as
// capture.h says. Everything else, StartUi included, belongs to the UI thread (the thread that
// calls StartUi). The Desktop outlives every object it handed out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/panel_window.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace pw::platform {

// What this desktop can do. A feature it cannot offer keeps working as far as it can and the
// page tells the user which ones are missing (MissingFeatures).
struct DesktopCapabilities {
  // Pointer positions and absolute moves mean the same place for every program's windows.
  bool globalPointerSpace = true;
  // A single key's press can be kept from the focused program (the hotkeys are swallowed).
  bool swallowSingleKey = true;
  // The window under a point can be told to be this program's own.
  bool ownWindowAtPoint = true;
  // Our windows can be moved to given screen coordinates (saved placement, panel drag).
  bool placeWindows = true;
  // Observed input says whether it was injected (so our own clicks are never recorded).
  bool injectedInputToldApart = true;
  // Other programs' input is seen at all (recording, picking a point by clicking).
  bool observeInput = true;
  // The program's icon is in the desktop's tray (a tray host has taken it).
  bool trayIcon = true;

  bool operator==(const DesktopCapabilities&) const = default;
};

// One line per missing capability, in the order of the record above, as the page shows them.
std::vector<std::string> MissingFeatures(const DesktopCapabilities& caps);

// Windows beyond the page host itself: this program's hosts by title, monitors, frameless panel
// windows, following the pointer during a drag, and other processes' top-level windows.
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // The host of this process whose title is exactly `title`; null when none.
  virtual WebView* FindOwnWindow(const std::string& title) = 0;
  // Work area of the monitor that contains the point; nullopt when no monitor does.
  virtual std::optional<Rect> WorkAreaContaining(int x, int y) = 0;
  // Height of the primary screen in pixels (0 when unknown).
  virtual int PrimaryScreenHeight() = 0;
  // Takes the title bar, system buttons and sizing frame away from the host's window. The
  // window is hidden until the next BringToForeground.
  virtual void MakeFrameless(WebView& view) = 0;
  // Calls `done` on the UI thread with true once the desktop has put the host's window on the
  // screen, or with false when it has not after a few seconds and a second try. A desktop that
  // cannot tell answers true at once.
  virtual void ConfirmShown(WebView& view, std::function<void(bool shown)> done) {
    (void)view;
    done(true);
  }
  // The pointer in screen pixels; nullopt when unknown.
  virtual std::optional<Point> PointerPosition() = 0;
  // Sends the pointer's motion and the primary button's release to `handlers` until
  // ReleasePointerCapture, whatever window the pointer is over. False when the pointer could
  // not be taken. When the primary button is already up, `released` runs before this returns.
  virtual bool CapturePointer(WebView& view, PointerCaptureHandlers handlers) = 0;
  virtual void ReleasePointerCapture(WebView& view) = 0;
  // A top-level window of any process, found by its exact title; null when none.
  virtual std::unique_ptr<ForeignWindow> FindTopLevelWindow(const std::string& exactTitle) = 0;
  // Finds the first top-level window of any process whose title satisfies `matches`, restores
  // it if minimised and brings it to the foreground. False when none was found. Needs no
  // StartUi (a second instance calls it before, and instead of, starting its UI).
  virtual bool RaiseExistingMainWindow(const std::function<bool(const std::string&)>& matches) = 0;
};

// Colours of the pop-up menus the toolkit draws for the page (the list of a <select>), each
// "#rrggbb". Anything else in a field leaves that colour to the toolkit.
struct PopupColours {
  std::string background;
  std::string text;
  std::string highlight;  // the item under the pointer
  std::string highlightText;
};

// True for "#" followed by exactly six hexadecimal digits.
inline bool IsHexColour(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    const char h = c[i];
    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) return false;
  }
  return true;
}

class DialogServices {
 public:
  virtual ~DialogServices() = default;
  // Gives the toolkit's pop-up menus the page theme's colours; a desktop whose page draws its
  // own pop-ups ignores it.
  virtual void SetPopupColours(const PopupColours& /*colours*/) {}
  // A modal message box with an OK button and no owner window.
  virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;
  // A native file chooser for macro files: the chosen path, or nullopt when cancelled. In
  // testing builds PULSEWRIGHT_TEST_DIALOG_PATH answers the dialog instead (the value "cancel"
  // cancels it).
  virtual std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                                const std::string& suggestedName) = 0;
  // Opens a web address with the desktop's default handler (no shell). False when none took it.
  virtual bool OpenUri(const std::string& uri) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // "x11", "wayland", "fake", ...
  virtual std::string Name() const = 0;
  virtual DesktopCapabilities Capabilities() const = 0;
  // What the user should know about this desktop's mode, for the page's banner (such as how
  // to enable a fuller mode); empty when there is nothing to say.
  virtual std::string Notice() const { return {}; }
  // The folder where the desktop may keep files of its own (such as a permission the user
  // granted once). The shell tells it right after opening, before anything else is asked.
  virtual void SetDataFolder(const std::string& /*path*/) {}
  // Initialises the UI toolkit, once; later calls return the first answer. False when no
  // display can be opened.
  [[nodiscard]] virtual bool StartUi() = 0;

  virtual Input& Injector() = 0;
  // The input thread's loop: observation, raw motion, session lock and swallowing.
  virtual InputCapture& Observer() = 0;
  // The grab set's owner and its conflicts (the same object as Observer on most desktops).
  virtual HotkeyGrabber& Hotkeys() = 0;
  virtual KeyNames& Keys() = 0;
  // Null before StartUi succeeded. The host registers itself for FindOwnWindow.
  virtual std::unique_ptr<WebView> CreateWebView(const WebViewOptions& options) = 0;
  virtual WindowServices& Windows() = 0;
  virtual DialogServices& Dialogs() = 0;
  // The program's tray icon, after StartUi (UI thread). Null where this desktop offers none;
  // otherwise the icon waits for a tray host, Capabilities().trayIcon says whether one has
  // taken it, and `shownChanged` runs (on the UI thread) whenever that answer changes.
  virtual std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn /*onCommand*/,
                                                   std::function<void()> /*shownChanged*/) {
    return nullptr;
  }
};

}  // namespace pw::platform
