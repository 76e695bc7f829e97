// Window helpers shared by the main window and the detached panels. UI thread only. A null
// window does nothing.
#pragma once

#include <string>

#include "platform/desktop.h"
#include "platform/window.h"

namespace pw {

// Sets the page area to width by height and keeps the window inside its monitor's work area
// (the primary screen's height when the monitor is unknown): only the height is ever reduced
// and only the vertical position corrected.
void ResizeWithinWorkArea(platform::WindowServices& windows, platform::WebView* window, int width,
                          int height);
// resizeWindow: "width,height" after StripJsonArray; fewer than two numbers does nothing.
void ResizeWindowFromPage(platform::WindowServices& windows, platform::WebView* window,
                          const std::string& cleanedArg);

void SetAlwaysOnTop(platform::WebView* window, bool on);
void BringToForeground(platform::WebView* window);

}  // namespace pw
