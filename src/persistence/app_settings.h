// Application settings: the user's choices about the program itself, kept in appsettings.txt
// (key=value lines) in the data folder.
//
// Threads: loaded on the start-up thread before any worker runs; afterwards read and changed on
// the UI thread only (page functions, placement capture), so `appSettings` needs no lock. The
// three settings other threads read (hotkeysEnabled, hotkeyLockOn, stopToolsWithMacro) are the
// atomic flags of EngineState, read and written here but owned there.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"

namespace pw {

struct AppSettings {
  bool alwaysOnTop = false;
  bool launchOnStartup = false;
  bool startMinimized = false;
  bool disableAnimations = false;
  bool showWarnings = true;
  std::set<std::string> seenWarnings;     // byte-wise ascending, as written and reported
  std::set<std::string> minimizedPanels;  // valid panel names only
  std::vector<std::string> panelOrder;    // valid panel names, no repeats
  std::int32_t windowX = 0;
  std::int32_t windowY = 0;
  std::int32_t windowWidth = 420;
  std::int32_t windowHeight = 560;
  bool windowMaximized = false;
  bool positionKnown = false;  // never written; set by a windowX line or a placement capture
  // Where this run reads and writes the file: set at start-up when appsettings.txt is a link
  // the program follows; empty means the data folder's own file (AppSettingsFilePath).
  std::string filePath;
};

// appSettings.filePath, else the data folder's appsettings.txt.
std::string AppSettingsPath();

// The program's one instance (UI thread after start-up).
extern AppSettings appSettings;

// Exactly one of "panel-ui", "panel-profile", "panel-spammer", "panel-keyspam", "panel-tracker".
bool IsPanelName(std::string_view name);
// Items cut at ","; empty items skipped; every other item a panel name not seen before.
// nullopt when the text breaks that rule.
std::optional<std::vector<std::string>> ParsePanelOrder(std::string_view text);

// The file text: applied over the current values, line by line (CR LF or LF), later lines win.
void ApplyAppSettingsText(AppSettings& a, EngineState& s, std::string_view text);
// All sixteen lines, each ending in CR LF.
std::string BuildAppSettingsText(const AppSettings& a, const EngineState& s);

// A file that cannot be read keeps the current values.
void LoadAppSettings(AppSettings& a, EngineState& s, const std::string& path);
// The engine's copy of what the warnings settings decide for it: whether a fast start asks
// first, and which fast starts were already confirmed. Called after every change of
// showWarnings or seenWarnings (loading included).
void TellEngineWarnings(const AppSettings& a, EngineState& s);
// Replaces the file whole (never half-written). False when it could not be written; the
// values in memory are kept either way.
[[nodiscard]] bool SaveAppSettings(const AppSettings& a, const EngineState& s,
                                   const std::string& path);

// The getAppSettings object: members in a fixed order, no white space, list items quoted.
std::string AppSettingsJson(const AppSettings& a, const EngineState& s);

// Placement capture of the main window, from what the window system reports for its normal
// (restored) geometry and whether it is maximised; sets positionKnown and saves. UI thread.
void CaptureWindowPlacement(int x, int y, int width, int height, bool maximized);

// Brings the launch-at-login entry in line with `on`. Errors are ignored.
void UpdateLaunchAtLogin(bool on);

}  // namespace pw
