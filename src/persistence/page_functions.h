// Page functions of the application settings and the profiles, bound into the main page by the
// page host. Each takes the argument text after StripJsonArray (json_text.h) and returns the
// reply text: a JSON object for the get* functions, empty for the others. None reports an
// error; a bad argument changes nothing. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/engine_state.h"

namespace pw {

// Application settings (appsettings.txt, the process-wide appSettings).
std::string GetAppSettingsJson(EngineState& s);
// "key,value". For alwaysOnTop the main window is made topmost or not through
// `setMainWindowTopmost` (the page host passes its window helper; empty: only the setting).
std::string SetAppSetting(EngineState& s, const std::string& cleanedArg,
                          const std::function<void(bool on)>& setMainWindowTopmost = {});
std::string SetPanelOrder(EngineState& s, const std::string& cleanedArg);
std::string MarkWarningSeen(EngineState& s, const std::string& cleanedArg);

// Profiles. None saves the session at once; the autosave does within 5 s.
std::string GetProfilesJson(EngineState& s);
std::string AddProfile(EngineState& s, const std::string& cleanedArg);
std::string DeleteProfile(EngineState& s, const std::string& cleanedArg = {});
std::string SwitchProfile(EngineState& s, const std::string& cleanedArg);
std::string ClearProfile(EngineState& s, const std::string& cleanedArg = {});
// renameProfile: gives the current profile the name `cleanedArg`. {"ok":true}, or {"ok":false,
// "error":text} for an empty name, a control character, a name another profile has, the
// default profile (its name is how the program finds it) or a running recording.
std::string RenameProfile(EngineState& s, const std::string& cleanedArg);

}  // namespace pw
