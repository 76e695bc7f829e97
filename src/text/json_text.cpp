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

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::size_t length = 2;
  for (unsigned char c : text) {
    length += ShortEscape(c) ? 2 : (c < 32 ? 6 : 1);
  }
  std::string out;
  out.reserve(length);
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    if (const char* esc = ShortEscape(c)) {
      out.append(esc, 2);
    } else if (c < 32) {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

void AppendJsonKey(std::string& out, const char* key) {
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
