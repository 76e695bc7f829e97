// Imported theme files: the page can import a theme file, which is checked by the theme
// validator (the same verdict as --validate-theme) and then kept in the data folder's "themes"
// folder, one file per theme, so that it can be offered beside the built-in themes.
//
// A stored theme's key is "file-" followed by a short form of its name (lower-case letters,
// digits and "-"), so it never equals a built-in key and fits theme.txt. Importing a theme of a
// name already stored replaces that theme; a name that only shortens to a stored key gets a
// numbered key. UI thread only (nothing here locks).
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"
#include "theme/theme.h"

namespace pw {

// The built-in themes' keys and names, in the page's order.
struct BuiltInTheme {
  const char* key;
  const char* name;
};
const std::vector<BuiltInTheme>& BuiltInThemes();

// DataFolderPath() + "/themes" (not created here).
std::string ThemesFolderPath();

struct StoredTheme {
  std::string key;
  ThemeInfo info;
  std::string text;  // the whole file, as validated
};

struct ThemeImport {
  bool ok = false;
  std::string key;
  std::string name;
  bool replaced = false;  // a stored theme of the same name was replaced
  std::string error;      // the validator's message, or why the file could not be kept
};

// Validates the file at `source` and, when it passes, writes it into `folder` (created 0700 if
// missing; temp file + rename, 0600). A symbolic link in place of the folder is refused.
ThemeImport ImportThemeFile(const std::string& source, const std::string& folder);

// The --validate-theme= check: reads the file a user named (one read, at most kThemeFileCap)
// and validates its text, a leading byte-order mark dropped; on success also sets info.path.
// `error` receives the validator's message, or "could not open file", "could not read file"
// or "file exceeds the 12 MB cap" for a file that cannot be read whole; `pieceCount` and
// `hasFont` are set only on success.
bool ValidateThemeFile(const std::string& path, ThemeInfo& info, std::string* error = nullptr,
                       int* pieceCount = nullptr, bool* hasFont = nullptr);

// The stored themes that still pass the validator, sorted by name; files that are not ours
// (symbolic links, other owners, other names) are skipped.
std::vector<StoredTheme> ListStoredThemes(const std::string& folder);

// getThemes: [{"key":K,"name":N,"bgMain":..,"text":..,"font":F,"pieces":{P:data-URI},
// "fontData":data-URI or ""}] for the stored themes.
std::string StoredThemesJson(const std::string& folder);
// importTheme: opens the file chooser, then {"ok":true,"key":K,"name":N,"replaced":B} |
// {"ok":false,"cancelled":true} | {"ok":false,"error":E}.
std::string ImportThemeJson(platform::DialogServices& dialogs, const std::string& folder);
// saveThemeFile: `cleanedArg` is a theme file's text, percent-encoded (the page writes one from
// a built-in theme to start from). It must pass the validator; then the file chooser asks where
// to save it. {"ok":true,"path":P} | {"ok":false,"cancelled":true} | {"ok":false,"error":E}.
std::string SaveThemeFileJson(platform::DialogServices& dialogs, const std::string& cleanedArg);

}  // namespace pw
