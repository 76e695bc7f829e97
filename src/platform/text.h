// Text as it comes out of files: editors on some desktops start a UTF-8 file with a byte-order
// mark (EF BB BF). Every reader of a text file drops it before looking at the first line, so a
// file saved that way reads exactly like the same file without it.
//
// Header only and free of any platform type: the validators that depend on nothing else use it
// too.
#pragma once

#include <string_view>

namespace pw {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `text` without one leading byte-order mark.
constexpr std::string_view WithoutUtf8Bom(std::string_view text) {
  return text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? text.substr(kUtf8Bom.size()) : text;
}

}  // namespace pw
