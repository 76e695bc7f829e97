// Theme file validation. Pure functions; thread-safe.
#pragma once

#include <string>

namespace pw {

struct ThemeInfo {
  std::string path;
  bool skin = false;
};

bool ValidateThemeFile(const std::string& path, ThemeInfo& info, std::string* error = nullptr,
                       int* pieceCount = nullptr, bool* hasFont = nullptr);

}  // namespace pw
