// The main window and its page: creation, the page read from ui/index.html beside the
// executable with its vendor scripts inlined, the start-up placement and the placement capture.
// UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/window.h"

namespace pw {

// A page after inlining may not grow beyond this.
inline constexpr std::size_t kMaxPageBytes = 0x200000;

struct PageFile {
  bool ok = false;
  std::string text;
  std::string path;
};

// Reads `exeDir`/ui/index.html whole.
PageFile LoadPageHtml(const std::string& exeDir);

// Replaces the first `<script src="ENTRY"></script>` of each vendor script by the script's
// text, unless the file is missing, holds "</script>" or would push the page past the limit.
std::string InlineVendorScripts(const std::string& page, const std::string& exeDir);

struct MainWindow {
  std::unique_ptr<platform::WebView> view;  // null when no display could be opened
  // Cleared before the host goes, so evaluations PostScriptToPage queued find nothing to run
  // on. UI thread only.
  std::shared_ptr<bool> alive;
};

// Start-up step 13: the desktop's UI started, the host with title, icons, browser settings and
// size 420 by 560, and PostScriptToPage connected to it.
MainWindow CreateMainWindow(platform::Desktop& desktop);
// Disconnects PostScriptToPage and destroys the host.
void ReleaseMainWindow(MainWindow& w);

// Step 15: the page, or the "UI Error" message box and a blank window.
void LoadMainPage(platform::WebView& view, platform::DialogServices& dialogs,
                  const std::string& exeDir);

// Step 16 on the window found by its title: saved placement, placement capture, maximised,
// topmost, then minimised or brought to the foreground.
void ApplyStartupWindowState(platform::WebView* window, platform::WindowServices& windows);

// Where a window saved at `saved` (outer x, y, width, height) opens: nullopt when its top-left
// corner lies on no monitor (the window then stays where the desktop put it).
std::optional<platform::Rect> StartupPlacement(const platform::Rect& saved,
                                               const std::optional<platform::Rect>& workArea);

}  // namespace pw
