#include "text/json_text.h"

#include "text/fields.h"

#include <charconv>

namespace pw {

std::string StripJsonArray(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '[' && c != ']' && c != '"') out.push_back(c);
  }
  return out;
}

std::vector<std::string> SplitOn(std::string_view text, char delim) {
  const std::vector<std::string_view> fields = SplitFields(text, delim);
  return std::vector<std::string>(fields.begin(), fields.end());
}

namespace {

const char* ShortEscape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 12: return "\\f";
    case 13: return "\\r";
    default: return nullptr;
  }
}

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is not
// one; then `*bad` is how many bytes form the ill-formed part (at least 1), which is replaced by
// one U+FFFD as Unicode recommends (the longest start of a sequence that could have been valid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < need && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) break;
  }
  if (i == need) return need;
  *bad = i;
  return 0;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  // Names and paths come from files and the file system, which may hold any bytes; the page
  // can only parse the reply when every string in it is well-formed UTF-8.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t bad = 0;
      if (const std::size_t n = Utf8SequenceLength(text.substr(i), &bad)) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        out.append(kReplacement, 3);
        i += bad;
      }
      continue;
    }
    if (const char* esc = ShortEscape(c)) {
      out.append(esc, 2);
    } else if (c < 32) {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

void AppendJsonKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void AppendJsonFlag(std::string& out, const char* key, bool value) {
  AppendJsonKey(out, key);
  out += value ? "true," : "false,";
}

void AppendJsonNumber(std::string& out, const char* key, std::int64_t value) {
  AppendJsonKey(out, key);
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec == std::errc{}) out.append(buf, end);
  out += ',';
}

}  // namespace pw
