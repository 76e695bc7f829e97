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

// The user guide as the package installs it, seen from the program's folder `exeDir`:
// <exeDir>/../../share/doc/pulsewright/user-guide.html (the package's /usr/lib/pulsewright
// beside /usr/share/doc); empty when it is not there (a build folder).
std::string InstalledGuidePath(const std::string& exeDir);
// Body of openLink "docs": opens the installed guide in the desktop's browser, else the web
// documentation at `webUrl`. The page's answer: {"ok":true,"opened":URI} (with a "message"
// when running as root, for which most browsers refuse to start), or {"ok":false,
// "message":TEXT} when no browser could be started; a message says where the guide is.
std::string OpenDocumentation(platform::DialogServices& dialogs, const std::string& exeDir,
                              const std::string& webUrl, bool asRoot);
void BringToForeground(platform::WebView* window);

}  // namespace pw
