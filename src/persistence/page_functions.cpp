#include "persistence/page_functions.h"

#include "engine/tool_settings_text.h"
#include "persistence/app_settings.h"
#include "persistence/data_folder.h"
#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {
namespace {

// Page functions report nothing: a setting the disk refuses still applies for this run.
void SaveSettings(EngineState& s) { (void)SaveAppSettings(appSettings, s, AppSettingsPath()); }

// Control characters would break the one-line-per-record session file. The bytes 0xFE and 0xFF
// never occur in UTF-8 text; at the start of an exported macro file they would read back as a
// UTF-16 byte-order mark.
std::string CleanProfileName(std::string_view text) {
  std::string name;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F && u != 0xFE && u != 0xFF) name.push_back(c);
  }
  return name;
}

// Makes the profile at `index` live: its tool settings, or the defaults when it has none.
// Called with profilesMutex held; touches atomics only.
void LoadProfileTools(EngineState& s, std::size_t index) PW_REQUIRES(s.profilesMutex) {
  const std::string& text = s.profiles[index].settings;
  if (text.empty())
    ResetToolSettings(s);
  else
    ApplyProfileSettings(s, text);
}

}  // namespace

std::string GetAppSettingsJson(EngineState& s) { return AppSettingsJson(appSettings, s); }

std::string SetAppSetting(EngineState& s, const std::string& cleanedArg,
                          const std::function<void(bool on)>& setMainWindowTopmost) {
  const std::vector<std::string> items = SplitOn(cleanedArg, ',');
  if (items.size() != 2) return {};
  const std::string& key = items[0];
  const bool on = items[1] == "1";
  AppSettings& a = appSettings;
  if (key == "alwaysOnTop") {
    a.alwaysOnTop = on;
    if (setMainWindowTopmost) setMainWindowTopmost(on);
  } else if (key == "launchOnStartup") {
    a.launchOnStartup = on;
    UpdateLaunchAtLogin(on);
  } else if (key == "startMinimized") {
    a.startMinimized = on;
  } else if (key == "disableAnimations") {
    a.disableAnimations = on;
  } else if (key == "showWarnings") {
    a.showWarnings = on;
  } else if (key == "hotkeysEnabled") {
    s.hotkeysEnabled = on;
  } else if (key == "stopToolsWithMacro") {
    s.stopToolsWithMacro = on;
  } else if (key == "hotkeyLock") {
    s.hotkeyLockOn = on;
    // Hotkeys work at once whichever way the lock was just switched.
    s.unlocked = true;
  } else if (key.rfind("min:", 0) == 0) {
    const std::string panel = key.substr(4);
    if (IsPanelName(panel)) {
      if (on)
        a.minimizedPanels.insert(panel);
      else
        a.minimizedPanels.erase(panel);
    }
  }
  TellEngineWarnings(a, s);
  SaveSettings(s);
  return {};
}

std::string SetPanelOrder(EngineState& s, const std::string& cleanedArg) {
  if (auto order = ParsePanelOrder(cleanedArg)) {
    appSettings.panelOrder = std::move(*order);
    SaveSettings(s);
  }
  return {};
}

std::string MarkWarningSeen(EngineState& s, const std::string& cleanedArg) {
  if (cleanedArg.empty()) return {};
  if (appSettings.seenWarnings.insert(cleanedArg).second) {
    TellEngineWarnings(appSettings, s);
    SaveSettings(s);
  }
  return {};
}

std::string GetProfilesJson(EngineState& s) {
  std::string out = "{\"current\":";
  MutexLock lock(s.profilesMutex);
  AppendInt(out, s.currentProfile.load());
  out += ",\"names\":[";
  for (std::size_t i = 0; i < s.profiles.size(); ++i) {
    if (i) out += ',';
    out += JsonQuote(s.profiles[i].name);
  }
  out += "],\"cap\":";
  AppendInt(out, kMaxProfiles);
  out += ",\"defaultName\":";
  out += JsonQuote(kDefaultProfileName);
  out += '}';
  return out;
}

std::string AddProfile(EngineState& s, const std::string& cleanedArg) {
  std::string name = CleanProfileName(cleanedArg);
  if (name.empty() || s.recording.load()) return {};
  std::string settings = BuildProfileSettings(s);
  MutexLock lock(s.profilesMutex);
  if (s.profiles.size() >= static_cast<std::size_t>(kMaxProfiles)) return {};
  s.profiles.push_back(Profile{std::move(name), std::move(settings), {}});
  s.currentProfile = static_cast<std::int32_t>(s.profiles.size() - 1);
  return {};
}

std::string RenameProfile(EngineState& s, const std::string& cleanedArg) {
  auto refuse = [](const std::string& why) {
    return "{\"ok\":false,\"error\":" + JsonQuote(why) + "}";
  };
  if (s.recording.load()) return refuse("Stop the recording before renaming the profile.");
  if (CleanProfileName(cleanedArg) != cleanedArg) {
    return refuse("A profile name cannot hold line breaks or other control characters.");
  }
  if (cleanedArg.empty()) return refuse("A profile needs a name.");
  MutexLock lock(s.profilesMutex);
  const std::int32_t current = s.currentProfile.load();
  if (current < 0 || static_cast<std::size_t>(current) >= s.profiles.size()) {
    return refuse("There is no current profile.");
  }
  Profile& p = s.profiles[static_cast<std::size_t>(current)];
  if (p.name == kDefaultProfileName) return refuse("The default profile keeps its name.");
  for (const Profile& other : s.profiles) {
    if (&other != &p && other.name == cleanedArg) {
      return refuse("There is already a profile named \u201c" + cleanedArg + "\u201d.");
    }
  }
  if (s.replacedProfile == current) s.replacedProfileName = cleanedArg;
  p.name = cleanedArg;
  return "{\"ok\":true}";
}

std::string DeleteProfile(EngineState& s, const std::string&) {
  if (s.recording.load()) return {};
  MutexLock lock(s.profilesMutex);
  const std::int32_t current = s.currentProfile.load();
  if (current < 0 || static_cast<std::size_t>(current) >= s.profiles.size()) return {};
  Profile& p = s.profiles[static_cast<std::size_t>(current)];
  if (p.name == kDefaultProfileName) {
    // The built-in profile is reset, never removed.
    ResetToolSettings(s);
    p.events.clear();
    p.settings = BuildProfileSettings(s);
    return {};
  }
  if (s.profiles.size() < 2) return {};
  s.profiles.erase(s.profiles.begin() + current);
  const auto last = static_cast<std::int32_t>(s.profiles.size() - 1);
  s.currentProfile = std::min(current, last);
  LoadProfileTools(s, static_cast<std::size_t>(s.currentProfile.load()));
  return {};
}

std::string SwitchProfile(EngineState& s, const std::string& cleanedArg) {
  if (s.recording.load()) return {};
  const auto index = ParseInt32(cleanedArg);
  if (!index) return {};
  MutexLock lock(s.profilesMutex);
  if (*index < 0 || static_cast<std::size_t>(*index) >= s.profiles.size()) return {};
  s.currentProfile = *index;
  LoadProfileTools(s, static_cast<std::size_t>(*index));
  return {};
}

std::string ClearProfile(EngineState& s, const std::string&) {
  if (s.recording.load()) return {};
  ResetToolSettings(s);
  std::string settings = BuildProfileSettings(s);
  MutexLock lock(s.profilesMutex);
  const std::int32_t current = s.currentProfile.load();
  if (current < 0 || static_cast<std::size_t>(current) >= s.profiles.size()) return {};
  Profile& p = s.profiles[static_cast<std::size_t>(current)];
  p.events.clear();
  p.settings = std::move(settings);
  return {};
}

}  // namespace pw
