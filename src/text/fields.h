// Cutting text into fields and lines, written once for every reader of the program's texts
// (settings, session, page arguments, macro and theme files, the updater's vectors).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pw {

// Editors on some desktops start a UTF-8 file with a byte-order mark (EF BB BF). Every reader of
// a text file drops it before looking at the first line, so a file saved that way reads exactly
// like the same file without it.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `text` without one leading byte-order mark.
constexpr std::string_view WithoutUtf8Bom(std::string_view text) {
  return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? text.substr(kUtf8Bom.size()) : text;
}

// Cuts at every `delim`. Empty text gives no fields; a single trailing delimiter adds no empty
// field. The pieces point into `text`.
std::vector<std::string_view> SplitFields(std::string_view text, char delim);

// Lines cut at LF with one trailing CR dropped, so CR LF and LF texts read alike. A final line
// without LF is a line; a text ending in LF has no empty line after it.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // The next line (pointing into the text); false at the end.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t cut = text_.find('\n', pos_);
    if (cut == std::string_view::npos) cut = text_.size();
    line = text_.substr(pos_, cut - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = cut + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace pw
