// Macro files and the page: export of the current profile, import with a safety scan and a
// separate apply, and the theme key the page keeps in theme.txt. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/engine_state.h"
#include "platform/desktop.h"

namespace pw {

// A macro read by importMacro and not applied yet.
struct PendingImport {
  std::optional<Profile> profile;
};

// exportMacro: {"ok":true,"path":P} | {"ok":false,"cancelled":true} | {"ok":false,"error":E}
std::string ExportMacro(EngineState& s, platform::DialogServices& dialogs);
// The macro-file text of the current profile: its name, the live settings, its events.
std::string BuildMacroFileText(EngineState& s);
// importMacro: {"ok":true,"path":P,"name":N,"events":K,"report":R} | cancelled | error. Keeps
// the macro in `pending` for applyImportedMacro; nothing else changes.
std::string ImportMacro(EngineState& s, PendingImport& pending, platform::DialogServices& dialogs);
// applyImportedMacro: replaces the current profile's events with the pending macro's
// {"ok":true,"events":K}, or {"ok":false} when there is none or a recording or playback runs.
std::string ApplyImportedMacro(EngineState& s, PendingImport& pending);

// Lower-case letters, digits and "-", 1 to 32 characters.
bool IsThemeKey(const std::string& key);
// getTheme: the key in theme.txt as a JSON string ("" when none or not a valid key).
std::string GetTheme();
// setTheme: writes a valid key as the one line of theme.txt; anything else is ignored.
void SetTheme(const std::string& cleanedArg);

}  // namespace pw
