#include "bridge/macro_exchange.h"

#include "engine/engine.h"
#include "engine/tool_settings_text.h"
#include "persistence/data_folder.h"
#include "persistence/event_line.h"
#include "persistence/macro_file.h"
#include "platform/files.h"
#include "platform/window.h"
#include "scanner/scanner.h"
#include "text/fields.h"
#include "text/json_text.h"

namespace pw {
namespace {

std::string Cancelled() { return "{\"ok\":false,\"cancelled\":true}"; }
std::string Failed(const std::string& message) {
  return "{\"ok\":false,\"error\":" + JsonQuote(message) + "}";
}

// A file name the save dialog can offer for a profile name: no separators, no leading dot.
std::string SuggestedFileName(const std::string& profileName) {
  std::string out;
  for (char c : profileName) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) continue;
    out += c;
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  if (out.empty()) out = "macro";
  return out + ".pwrmacro";
}

}  // namespace

std::string BuildMacroFileText(EngineState& s) {
  Profile copy;
  {
    MutexLock lock(s.profilesMutex);
    const std::int32_t cur = s.currentProfile.load();
    if (cur >= 0 && cur < static_cast<std::int32_t>(s.profiles.size())) {
      copy = s.profiles[static_cast<std::size_t>(cur)];
    }
  }
  // Readers drop one byte-order mark at the start of the file, so a name that itself begins
  // with U+FEFF gets a mark of its own in front and reads back whole.
  std::string text;
  if (copy.name.starts_with(kUtf8Bom)) text = kUtf8Bom;
  text += copy.name;
  text += "\nSETTINGS:";
  text += BuildSessionSettings(s);
  text += '\n';
  for (const UnifiedEvent& e : copy.events) {
    AppendEventLine(text, e);
    text += '\n';
  }
  return text;
}

std::string ExportMacro(EngineState& s, platform::DialogServices& dialogs) {
  std::string name;
  {
    MutexLock lock(s.profilesMutex);
    const std::int32_t cur = s.currentProfile.load();
    if (cur >= 0 && cur < static_cast<std::int32_t>(s.profiles.size())) {
      name = s.profiles[static_cast<std::size_t>(cur)].name;
    }
  }
  auto path =
      dialogs.ChooseFile(platform::FileDialogKind::Save, "Export macro", SuggestedFileName(name));
  if (!path) return Cancelled();
  if (path->empty()) return Failed("No file was chosen.");
  // A name line that is empty or breaks into two lines would make a file nobody can import.
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos) {
    return Failed("The current profile's name cannot be written to a macro file.");
  }
  if (!platform::WriteFileAtomically(*path, BuildMacroFileText(s))) {
    return Failed("Couldn't write that macro file.");
  }
  return "{\"ok\":true,\"path\":" + JsonQuote(*path) + "}";
}

std::string ImportMacro(EngineState&, PendingImport& pending, platform::DialogServices& dialogs) {
  auto path = dialogs.ChooseFile(platform::FileDialogKind::Open, "Import macro", "");
  if (!path) return Cancelled();
  Profile profile;
  MacroLineFaults faults;
  const std::string error = ReadMacroFile(*path, profile, faults);
  if (!error.empty()) {
    pending.profile.reset();
    return Failed(error);
  }
  const std::string report = MacroScan::ReportJson(MacroScan::ScanMacro(profile.events));
  std::string out =
      "{\"ok\":true,\"path\":" + JsonQuote(*path) + ",\"name\":" + JsonQuote(profile.name) +
      ",\"events\":" + std::to_string(profile.events.size()) + ",\"report\":" + report;
  // The lines left out, said as the command line's --validate-macro says them.
  if (faults.count > 0) {
    out += ",\"unreadLines\":" + std::to_string(faults.count) +
           ",\"firstUnreadLine\":" + std::to_string(faults.firstLine) +
           ",\"unreadText\":" + JsonQuote(MacroLineFaultsText(faults));
  }
  out += "}";
  pending.profile = std::move(profile);
  return out;
}

std::string ApplyImportedMacro(EngineState& s, PendingImport& pending) {
  if (!pending.profile) return "{\"ok\":false}";
  std::size_t count = 0;
  {
    MutexLock lock(s.profilesMutex);
    // The recording it replaces stays one undoRecord away, as after a new recording.
    count = pending.profile->events.size();
    if (!ReplaceCurrentEventsLocked(s, std::move(pending.profile->events))) {
      return "{\"ok\":false}";
    }
  }
  pending.profile.reset();
  return "{\"ok\":true,\"events\":" + std::to_string(count) + "}";
}

bool IsThemeKey(const std::string& key) {
  if (key.empty() || key.size() > 32) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string GetTheme() {
  auto text = platform::ReadWholeFile(ThemeFilePath());
  std::string key;
  if (text) {
    const std::string_view line = WithoutUtf8Bom(*text);
    key = std::string(line.substr(0, line.find_first_of("\r\n")));
  }
  return JsonQuote(IsThemeKey(key) ? key : std::string());
}

void SetTheme(const std::string& cleanedArg) {
  if (!IsThemeKey(cleanedArg)) return;
  (void)platform::WriteFileAtomically(ThemeFilePath(),
                                      cleanedArg + "\n");  // page functions report nothing
}

}  // namespace pw
