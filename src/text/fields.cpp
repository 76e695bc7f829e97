#include "text/fields.h"

namespace pw {

std::vector<std::string_view> SplitFields(std::string_view text, char delim) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t cut = text.find(delim, start);
    if (cut == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  return pieces;
}

}  // namespace pw
