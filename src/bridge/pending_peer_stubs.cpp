// Stand-ins for functions whose bodies are being written on the engine, persistence and x11
// branches; this file goes when those branches are merged.
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "bridge/pending_peers.h"
#include "engine/number_text.h"
#include "engine/tool_settings_text.h"
#include "persistence/app_settings.h"
#include "persistence/data_folder.h"
#include "persistence/event_line.h"
#include "persistence/page_functions.h"
#include "platform/files.h"
#include "platform/keys.h"

namespace pw {

AppSettings appSettings;

void ReassignKey(EngineState& s, const std::string& name) {
  static const std::pair<const char*, std::uint32_t> slots[] = {
      {"rec", 1}, {"play", 2}, {"auto", 3}, {"keyspamhotkey", 4}, {"keyspamtarget", 5}, {"unlock", 6}};
  for (auto& [n, v] : slots)
    if (name == n) s.reassignSlot = v;
}
void ResetHotkeys(EngineState& s) {
  s.hkRec = 119; s.hkPlay = 118; s.hkAuto = 117; s.hkKeySpam = 120; s.hkUnlock = 121;
}
void RemoveKeySpamTarget(EngineState& s, const std::string& a) {
  auto i = ParseInt32(a);
  if (!i || *i < 0 || *i >= s.keySpamTargetCount.load()) return;
  for (int k = *i; k + 1 < s.keySpamTargetCount.load(); ++k) s.keySpamTargets[k] = s.keySpamTargets[k + 1].load();
  s.keySpamTargetCount = s.keySpamTargetCount.load() - 1;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::string t(text);
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  if (end == t.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}
std::optional<float> ParseFloat(std::string_view text) {
  std::string t(text);
  char* end = nullptr;
  float v = std::strtof(t.c_str(), &end);
  if (end == t.c_str()) return std::nullopt;
  return v;
}
void AppendG6(std::string& out, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  out += buf;
}
void AppendInt(std::string& out, std::int64_t value) { out += std::to_string(value); }
std::string BuildSessionSettings(const EngineState&) { return "0,0,0,5,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,119,118,0,117,0,0,0,5,1,10,120,32,32,0,0,0,121"; }
void AppendEventLine(std::string& out, const UnifiedEvent& e) {
  out += std::to_string(static_cast<int>(e.kind)) + ",";
  AppendG6(out, e.time);
  out += "," + std::to_string(e.x) + "," + std::to_string(e.y) + "," + std::to_string(e.mouseFlags) + "," +
         std::to_string(e.vk) + "," + std::to_string(e.down) + "," + std::to_string(e.wheelDelta);
}

std::string DataFolderPath() {
  const char* v = std::getenv("LOCALAPPDATA");
  return std::string(v ? v : ".") + "/Pulsewright";
}
static std::string InData(const char* name) {
  mkdir(DataFolderPath().c_str(), 0700);
  return DataFolderPath() + "/" + name;
}
std::string StatusFilePath() { return InData("status.txt"); }
std::string ThemeFilePath() { return InData("theme.txt"); }
std::string AppSettingsFilePath() { return InData("appsettings.txt"); }

void CaptureWindowPlacement(int x, int y, int w, int h, bool m) {
  appSettings.windowX = x; appSettings.windowY = y; appSettings.windowWidth = w;
  appSettings.windowHeight = h; appSettings.windowMaximized = m; appSettings.positionKnown = true;
  std::ofstream f(AppSettingsFilePath(), std::ios::trunc);
  f << "windowX=" << x << "\nwindowY=" << y << "\nwindowWidth=" << w << "\nwindowHeight=" << h << "\n";
}

std::string GetAppSettingsJson(EngineState& s) {
  return std::string("{\"alwaysOnTop\":false,\"launchOnStartup\":false,\"startMinimized\":false,\"hotkeysEnabled\":") +
         (s.hotkeysEnabled ? "true" : "false") + ",\"hotkeyLock\":true,\"disableAnimations\":false,\"showWarnings\":true,\"seenWarnings\":[],\"minimizedPanels\":[],\"panelOrder\":[]}";
}
std::string SetAppSetting(EngineState&, const std::string& a, const std::function<void(bool)>& top) {
  if (a.rfind("alwaysOnTop,", 0) == 0 && top) top(a == "alwaysOnTop,1");
  return {};
}
std::string SetPanelOrder(EngineState&, const std::string&) { return {}; }
std::string MarkWarningSeen(EngineState&, const std::string&) { return {}; }
std::string GetProfilesJson(EngineState& s) {
  std::lock_guard lock(s.profilesMutex);
  std::string names;
  for (auto& p : s.profiles) names += (names.empty() ? "\"" : ",\"") + p.name + "\"";
  return "{\"current\":" + std::to_string(s.currentProfile.load()) + ",\"names\":[" + names +
         "],\"cap\":3,\"defaultName\":\"Default Tracking Profile\"}";
}
std::string AddProfile(EngineState&, const std::string&) { return {}; }
std::string DeleteProfile(EngineState&, const std::string&) { return {}; }
std::string SwitchProfile(EngineState&, const std::string&) { return {}; }
std::string ClearProfile(EngineState&, const std::string&) { return {}; }

}  // namespace pw

namespace pw::platform {
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
bool WriteFileAtomically(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}
std::string KeyDisplayName(std::uint32_t code) {
  switch (code) {
    case 1: return "Left Mouse";
    case 2: return "Right Mouse";
    case 4: return "Middle Mouse";
    case 32: return "Space";
    default: break;
  }
  if (code >= 112 && code <= 123) return "F" + std::to_string(code - 111);
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
  return "Key[" + std::to_string(code) + "]";
}
}  // namespace pw::platform
