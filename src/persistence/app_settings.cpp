#include "persistence/app_settings.h"

#include "persistence/data_folder.h"
#include "platform/files.h"
#include "text/fields.h"
#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {

AppSettings appSettings;

namespace {

constexpr std::string_view kPanelNames[] = {"panel-ui", "panel-profile", "panel-spammer",
                                            "panel-keyspam", "panel-tracker"};

// The boolean lines of the file, in file order, with where each lives. The engine flags are
// atomics of EngineState; the rest are plain members of AppSettings.
struct BoolKey {
  std::string_view key;
  bool AppSettings::*plain;
  std::atomic<bool> EngineState::*engine;
};

constexpr BoolKey kBoolKeys[] = {
    {"alwaysOnTop", &AppSettings::alwaysOnTop, nullptr},
    {"launchOnStartup", &AppSettings::launchOnStartup, nullptr},
    {"startMinimized", &AppSettings::startMinimized, nullptr},
    {"hotkeysEnabled", nullptr, &EngineState::hotkeysEnabled},
    {"hotkeyLockOn", nullptr, &EngineState::hotkeyLockOn},
    {"stopToolsWithMacro", nullptr, &EngineState::stopToolsWithMacro},
    {"disableAnimations", &AppSettings::disableAnimations, nullptr},
    {"showWarnings", &AppSettings::showWarnings, nullptr},
};

struct IntKey {
  std::string_view key;
  std::int32_t AppSettings::*field;
};

constexpr IntKey kIntKeys[] = {
    {"windowX", &AppSettings::windowX},
    {"windowY", &AppSettings::windowY},
    {"windowWidth", &AppSettings::windowWidth},
    {"windowHeight", &AppSettings::windowHeight},
};

bool GetBool(const BoolKey& k, const AppSettings& a, const EngineState& s) {
  return k.plain ? a.*k.plain : (s.*k.engine).load();
}

void SetBool(const BoolKey& k, AppSettings& a, EngineState& s, bool on) {
  if (k.plain)
    a.*k.plain = on;
  else
    (s.*k.engine).store(on);
}

template <typename List>
void AppendJoined(std::string& out, const List& items, std::string_view sep, bool quote) {
  bool first = true;
  for (const std::string& item : items) {
    if (!first) out += sep;
    first = false;
    out += quote ? JsonQuote(item) : item;
  }
}

void ApplyLine(AppSettings& a, EngineState& s, std::string_view key, std::string_view value) {
  for (const BoolKey& k : kBoolKeys) {
    if (key == k.key) return SetBool(k, a, s, value == "1");
  }
  if (key == "windowMaximized") {
    a.windowMaximized = value == "1";
  } else if (key == "seenWarnings") {
    a.seenWarnings.clear();
    for (std::string& item : SplitOn(value, ',')) {
      if (!item.empty()) a.seenWarnings.insert(std::move(item));
    }
  } else if (key == "minimizedPanels") {
    a.minimizedPanels.clear();
    for (std::string& item : SplitOn(value, ',')) {
      if (IsPanelName(item)) a.minimizedPanels.insert(std::move(item));
    }
  } else if (key == "panelOrder") {
    if (auto order = ParsePanelOrder(value)) a.panelOrder = std::move(*order);
  } else {
    for (const IntKey& k : kIntKeys) {
      if (key != k.key) continue;
      if (auto v = ParseInt32(value)) {
        a.*k.field = *v;
        if (key == "windowX") a.positionKnown = true;
      }
      return;
    }
  }
}

}  // namespace

bool IsPanelName(std::string_view name) {
  for (std::string_view p : kPanelNames) {
    if (name == p) return true;
  }
  return false;
}

std::optional<std::vector<std::string>> ParsePanelOrder(std::string_view text) {
  std::vector<std::string> order;
  for (std::string& item : SplitOn(text, ',')) {
    if (item.empty()) continue;
    if (!IsPanelName(item)) return std::nullopt;
    for (const std::string& seen : order) {
      if (seen == item) return std::nullopt;
    }
    order.push_back(std::move(item));
  }
  return order;
}

void ApplyAppSettingsText(AppSettings& a, EngineState& s, std::string_view text) {
  LineReader lines(WithoutUtf8Bom(text));
  std::string_view line;
  while (lines.Next(line)) {
    const std::size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) continue;
    ApplyLine(a, s, line.substr(0, eq), line.substr(eq + 1));
  }
}

std::string BuildAppSettingsText(const AppSettings& a, const EngineState& s) {
  std::string out;
  for (const BoolKey& k : kBoolKeys) {
    out += k.key;
    out += GetBool(k, a, s) ? "=1\r\n" : "=0\r\n";
  }
  out += "seenWarnings=";
  AppendJoined(out, a.seenWarnings, ",", false);
  out += "\r\nminimizedPanels=";
  AppendJoined(out, a.minimizedPanels, ",", false);
  out += "\r\npanelOrder=";
  AppendJoined(out, a.panelOrder, ",", false);
  out += "\r\n";
  for (const IntKey& k : kIntKeys) {
    out += k.key;
    out += '=';
    AppendInt(out, a.*k.field);
    out += "\r\n";
  }
  out += a.windowMaximized ? "windowMaximized=1\r\n" : "windowMaximized=0\r\n";
  return out;
}

void LoadAppSettings(AppSettings& a, EngineState& s, const std::string& path) {
  if (auto text = platform::ReadWholeFile(path)) ApplyAppSettingsText(a, s, *text);
  TellEngineWarnings(a, s);
}

void TellEngineWarnings(const AppSettings& a, EngineState& s) {
  s.askFastStarts = a.showWarnings;
  MutexLock lock(s.profilesMutex);
  s.confirmedFastStarts.clear();
  for (const std::string& id : a.seenWarnings) {
    if (id.rfind("fast-", 0) == 0) s.confirmedFastStarts.insert(id);
  }
}

bool SaveAppSettings(const AppSettings& a, const EngineState& s, const std::string& path) {
  return platform::WriteFileAtomically(path, BuildAppSettingsText(a, s));
}

std::string AppSettingsJson(const AppSettings& a, const EngineState& s) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  std::string out = "{\"alwaysOnTop\":";
  out += b(a.alwaysOnTop);
  out += ",\"launchOnStartup\":";
  out += b(a.launchOnStartup);
  out += ",\"startMinimized\":";
  out += b(a.startMinimized);
  out += ",\"hotkeysEnabled\":";
  out += b(s.hotkeysEnabled.load());
  out += ",\"hotkeyLock\":";
  out += b(s.hotkeyLockOn.load());
  out += ",\"disableAnimations\":";
  out += b(a.disableAnimations);
  out += ",\"showWarnings\":";
  out += b(a.showWarnings);
  // Items are quoted by the one escaper: a hand-edited file can hold quotes or backslashes.
  out += ",\"seenWarnings\":[";
  AppendJoined(out, a.seenWarnings, ",", true);
  out += "],\"minimizedPanels\":[";
  AppendJoined(out, a.minimizedPanels, ",", true);
  out += "],\"panelOrder\":[";
  AppendJoined(out, a.panelOrder, ",", true);
  out += "]}";
  return out;
}

void CaptureWindowPlacement(int x, int y, int width, int height, bool maximized) {
  appSettings.windowX = x;
  appSettings.windowY = y;
  appSettings.windowWidth = width;
  appSettings.windowHeight = height;
  appSettings.windowMaximized = maximized;
  appSettings.positionKnown = true;
  // A placement the disk refuses still holds for this run.
  (void)SaveAppSettings(appSettings, engineState, AppSettingsPath());
}

std::string AppSettingsPath() {
  return appSettings.filePath.empty() ? AppSettingsFilePath() : appSettings.filePath;
}

// Best effort, as the setting's page function promises nothing more.
void UpdateLaunchAtLogin(bool on) { (void)platform::SetLaunchAtLogin(on); }

}  // namespace pw
