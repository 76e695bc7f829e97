#include "theme/theme.h"

namespace pw {
bool ValidateThemeFile(const std::string&, ThemeInfo&, std::string* error, int*, bool*) {
  if (error) *error = "not implemented";
  return false;
}
}  // namespace pw
