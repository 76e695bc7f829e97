#include "shell/theme_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/tool_settings_text.h"
#include "persistence/data_folder.h"
#include "platform/files.h"
#include "platform/window.h"
#include "text/fields.h"
#include "text/json_text.h"
#include "theme/json_reader.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeyPrefix = "file-";
constexpr std::size_t kKeyCap = 32;  // the longest key theme.txt takes

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "file-" and the name's letters and digits, every other run of bytes as one "-", cut so that
// a numbered suffix still fits. A name of no ASCII letters or digits gets "file-theme".
std::string KeyStem(const std::string& name) {
  std::string slug;
  for (char c : Lower(name)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      slug += c;
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  const std::size_t room = kKeyCap - kKeyPrefix.size() - 3;  // "-99"
  if (slug.size() > room) slug.resize(room);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) slug = "theme";
  return std::string(kKeyPrefix) + slug;
}

bool IsStoredKey(std::string_view key) {
  if (!key.starts_with(kKeyPrefix) || key.size() > kKeyCap || key.size() == kKeyPrefix.size())
    return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string PathOf(const std::string& folder, const std::string& key) {
  return folder + "/" + key + ".json";
}

constexpr char kThemeTooLarge[] = "file exceeds the 12 MB cap";

// A theme file a user chose (a link is followed), read whole unless it is larger than a theme
// may be.
platform::FileText ReadThemeFile(const std::string& path) {
  return platform::ReadFileText(path, kThemeFileCap);
}

bool FolderUsable(const std::string& folder) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (!ec && fs::is_symlink(st)) return false;
  if (!ec && fs::exists(st)) return fs::is_directory(st);
  return platform::CreateFolders(folder) && fs::is_directory(fs::symlink_status(folder, ec));
}

std::string Failed(const std::string& message) {
  return "{\"ok\":false,\"error\":" + JsonQuote(message) + "}";
}

}  // namespace

const std::vector<BuiltInTheme>& BuiltInThemes() {
  static const std::vector<BuiltInTheme> themes = {
      {"pulsewright", "Pulsewright"},
      {"daylight", "Daylight"},
      {"ember", "Ember"},
      {"high-contrast", "High contrast"},
  };
  return themes;
}

std::string ThemesFolderPath() { return DataFolderPath() + "/themes"; }

std::vector<StoredTheme> ListStoredThemes(const std::string& folder) {
  std::vector<StoredTheme> out;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec))) return out;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    const std::string key = p.stem().string();
    if (!IsStoredKey(key)) continue;
    auto text = platform::ReadOwnFile(p.string());  // refuses links, FIFOs, others' files
    if (!text) continue;
    StoredTheme theme;
    theme.key = key;
    if (!ValidateThemeText(*text, theme.info)) continue;
    theme.info.path = p.string();
    theme.text = std::move(*text);
    out.push_back(std::move(theme));
  }
  std::sort(out.begin(), out.end(), [](const StoredTheme& a, const StoredTheme& b) {
    return a.info.name != b.info.name ? a.info.name < b.info.name : a.key < b.key;
  });
  return out;
}

ThemeImport ImportThemeFile(const std::string& source, const std::string& folder) {
  ThemeImport result;
  const platform::FileText file = ReadThemeFile(source);
  if (!file.ok()) {
    result.error =
        file.error == platform::FileReadError::TooLarge ? kThemeTooLarge : "could not open file";
    return result;
  }
  const std::string* text = &file.text;
  ThemeInfo info;
  if (!ValidateThemeText(*text, info, &result.error)) return result;
  result.name = info.name;

  const std::string lowered = Lower(info.name);
  for (const BuiltInTheme& b : BuiltInThemes()) {
    if (lowered == Lower(b.name)) {
      result.error = "a built-in theme is already called \"" + std::string(b.name) + "\"";
      return result;
    }
  }
  if (!FolderUsable(folder)) {
    result.error = "the themes folder " + folder + " cannot be used";
    return result;
  }

  // Same name: replace that theme. Otherwise the first free key of the stem.
  const std::vector<StoredTheme> stored = ListStoredThemes(folder);
  std::string key;
  for (const StoredTheme& t : stored) {
    if (t.info.name == info.name) {
      key = t.key;
      result.replaced = true;
      break;
    }
  }
  if (key.empty()) {
    const std::string stem = KeyStem(info.name);
    for (int n = 1; n < 100 && key.empty(); ++n) {
      const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
      std::error_code ec;
      // A file there that did not validate (or is not ours) is not overwritten either.
      if (!fs::exists(fs::symlink_status(PathOf(folder, candidate), ec))) key = candidate;
    }
    if (key.empty()) {
      result.error = "too many themes are called like \"" + info.name + "\"";
      return result;
    }
  }
  if (!platform::WriteFileAtomically(PathOf(folder, key), *text)) {
    result.error = "could not write " + PathOf(folder, key);
    return result;
  }
  result.ok = true;
  result.key = key;
  return result;
}

std::string StoredThemesJson(const std::string& folder) {
  std::string out = "[";
  for (const StoredTheme& t : ListStoredThemes(folder)) {
    if (out.size() > 1) out += ',';
    const ThemeInfo& i = t.info;
    out += "{\"key\":" + JsonQuote(t.key) + ",\"name\":" + JsonQuote(i.name) +
           ",\"bgMain\":" + JsonQuote(i.bgMain) + ",\"bgPanel\":" + JsonQuote(i.bgPanel) +
           ",\"bgHeader\":" + JsonQuote(i.bgHeader) + ",\"accent\":" + JsonQuote(i.accent) +
           ",\"accentHover\":" + JsonQuote(i.accentHover) + ",\"text\":" + JsonQuote(i.text) +
           ",\"font\":" + JsonQuote(i.font) + ",\"pieces\":{";
    std::string fontData;
    if (i.hasSkin) {
      // The validator has checked every piece and the font; only a skin it took is shown.
      const std::string skin = JsonValueLookup(t.text, "skin");
      const std::string pieces = JsonValueLookup(skin, "pieces");
      bool first = true;
      if (!pieces.empty()) {
        for (const std::string& name : JsonObjectKeys(pieces)) {
          const std::string value = JsonValueLookup(pieces, name);
          if (value.empty()) continue;
          if (!first) out += ',';
          first = false;
          out += JsonQuote(name) + ":" + JsonQuote("data:image/png;base64," + value);
        }
      }
      const std::string font = JsonValueLookup(skin, "font");
      if (!font.empty()) {
        fontData =
            (font.starts_with("T1RUTw") ? "data:font/otf;base64," : "data:font/ttf;base64,") + font;
      }
    }
    out += "},\"fontData\":" + JsonQuote(fontData) + "}";
  }
  return out + "]";
}

std::string ImportThemeJson(platform::DialogServices& dialogs, const std::string& folder) {
  auto path = dialogs.ChooseFile(platform::FileDialogKind::Open, "Import theme", "");
  if (!path) return "{\"ok\":false,\"cancelled\":true}";
  if (path->empty()) return Failed("No file was chosen.");
  const ThemeImport r = ImportThemeFile(*path, folder);
  if (!r.ok) return Failed(r.error);
  return "{\"ok\":true,\"key\":" + JsonQuote(r.key) + ",\"name\":" + JsonQuote(r.name) +
         ",\"replaced\":" + (r.replaced ? "true" : "false") + "}";
}

std::string SaveThemeFileJson(platform::DialogServices& dialogs, const std::string& cleanedArg) {
  // A colour theme is a few hundred bytes; the page sends nothing bigger.
  constexpr std::size_t kMaxSentTheme = 8192;
  if (cleanedArg.size() > kMaxSentTheme) return Failed("That theme is too large to save.");
  const std::optional<std::string> text = DecodeTextValue(cleanedArg);
  ThemeInfo info;
  std::string error;
  if (!text || !ValidateThemeText(*text, info, &error)) {
    return Failed("That theme cannot be saved: " + (text ? error : std::string("unreadable")));
  }
  // The suggested name: the theme's name with anything a file name should not hold made '-'.
  std::string base;
  for (char c : info.name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    base += plain ? c : '-';
  }
  auto path = dialogs.ChooseFile(platform::FileDialogKind::Save, "Save theme file",
                                 (base.empty() ? std::string("theme") : base) + ".json");
  if (!path) return "{\"ok\":false,\"cancelled\":true}";
  if (path->empty()) return Failed("No file was chosen.");
  if (!platform::WriteFileAtomically(*path, *text)) return Failed("Couldn't write that file.");
  return "{\"ok\":true,\"path\":" + JsonQuote(*path) + "}";
}

bool ValidateThemeFile(const std::string& path, ThemeInfo& info, std::string* error,
                       int* pieceCount, bool* hasFont) {
  const platform::FileText file = ReadThemeFile(path);
  if (!file.ok()) {
    const char* message = "could not open file";
    if (file.error == platform::FileReadError::TooLarge) message = kThemeTooLarge;
    if (file.error == platform::FileReadError::ReadFailed) message = "could not read file";
    if (error) *error = message;
    return false;
  }
  if (!ValidateThemeText(WithoutUtf8Bom(file.text), info, error, pieceCount, hasFont)) return false;
  info.path = path;
  return true;
}

}  // namespace pw
