// Theme file validation: a shared theme file is accepted only when its size, name, six colours,
// font stack and, for a skin, every PNG piece and the embedded font pass strict checks. The
// first fault ends the run with one fixed message. Pure functions; no state, thread-safe; the
// input may hold any bytes and is never trusted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pw {

// Filled in the order the fields are checked: after a failure the fields before the fault keep
// their values.
struct ThemeInfo {
  std::string name;
  std::string bgMain;  // colour texts, unchanged
  std::string bgPanel;
  std::string bgHeader;
  std::string accent;
  std::string accentHover;
  std::string text;
  std::string font;      // one of the two allowed font stacks
  bool hasSkin = false;  // a skin with at least one piece or an accepted font
  std::string path;      // set only when the file passes
};

// Whole-file cap, and the caps of one decoded piece and of the decoded font.
inline constexpr std::size_t kThemeFileCap = 12582912;
inline constexpr std::size_t kThemePieceCap = 1048576;
inline constexpr std::size_t kThemeFontCap = 2097152;
inline constexpr std::size_t kThemeFontFloor = 1024;

// Validates a theme file's text (the caller reads the file: ValidateThemeFile in the shell);
// `error` receives the message on failure; `pieceCount` and `hasFont` are set only on success.
// info.path is left to the caller.
bool ValidateThemeText(std::string_view text, ThemeInfo& info, std::string* error = nullptr,
                       int* pieceCount = nullptr, bool* hasFont = nullptr);

// The colour forms a theme may use: #rgb, #rrggbb, rgb(r,g,b) with 0..255 parts.
bool IsThemeColour(std::string_view value);

}  // namespace pw
