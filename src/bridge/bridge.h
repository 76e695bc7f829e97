// The UI bridge: every function bound into the main page, the status report, the tool-settings
// exchange and the window helpers the page functions use.
//
// Threads: everything here runs on the UI thread (the page functions are called there, one at a
// time), except where a declaration says otherwise. Page functions never report an error to the
// page: a bad argument changes nothing and the reply is empty.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "build_config.h"
#include "engine/engine_state.h"
#include "platform/desktop.h"
#include "platform/window.h"

namespace pw {

// Other parts find the main window by this exact title.
constexpr const char kMainWindowTitle[] = "Pulsewright (Free Version 1.0.1)";

// What the shell plugs into the binding table from subsystems the bridge cannot see.
struct MainPageHooks {
  // startUpdate (asynchronous): must answer `id` later through view.Resolve with a JSON string.
  // Empty: the call is answered at once with an "Update failed: " message.
  std::function<void(platform::WebView& view, const std::string& id, const std::string& args)>
      startUpdate;
  // detachPanel: the panels subsystem's launcher (bound only when set).
  std::function<std::string(const std::string& args)> detachPanel;
  // getThemes and importTheme: the imported theme files (bound only when set).
  std::function<std::string()> getThemes;
  std::function<std::string()> importTheme;
  // saveThemeFile: writes a theme file the page composed (bound only when set).
  std::function<std::string(const std::string& cleanedArg)> saveThemeFile;
  // Told once on the page beside the features the desktop lacks (getDesktopInfo).
  std::string desktopNotice;
};

// Binds the main page's functions in their fixed order. Call after the host exists and before
// the page is loaded. The windows, dialogs and links of the page functions go to `desktop`.
void BindMainPageFunctions(platform::WebView& view, EngineState& s, platform::Desktop& desktop,
                           const MainPageHooks& hooks);

#if PULSEWRIGHT_TESTING
// Testing builds: "__testReport" appends the page's arguments as one line to the file named by
// PULSEWRIGHT_TEST_REPORT, so end-to-end tests can see what a page received.
void BindTestReport(platform::WebView& view);
#endif

// The names in binding order (for tests and the fixture page).
const std::vector<std::string>& MainPageFunctionNames();

}  // namespace pw
