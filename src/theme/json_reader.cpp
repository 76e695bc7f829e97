#include "theme/json_reader.h"

#include <cstring>

namespace pw {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsJsonBlank(text[i])) ++i;
  return i;
}

// Position of the quote that closes the string whose contents start at `i`, or kNone. Theme
// pieces are megabytes of base64 and every lookup walks past the earlier ones, so this jumps
// from quote to quote with memchr instead of stepping byte by byte.
size_t StringEnd(std::string_view text, size_t i) {
  const char* const base = text.data();
  const char* p = base + i;
  const char* const end = base + text.size();
  while (p < end) {
    const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
    if (!quote) return kNone;
    const char* slash = static_cast<const char*>(std::memchr(p, '\\', quote - p));
    if (!slash) return quote - base;
    p = slash + 2;  // the escaped character can be a quote
  }
  return kNone;
}

// One past the bracket that closes the object or array opening at `i`, or kNone. Counts
// brackets instead of recursing, so nesting depth costs nothing; kinds are not matched.
size_t CompositeEnd(std::string_view text, size_t i) {
  size_t depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const size_t close = StringEnd(text, i + 1);
      if (close == kNone) return kNone;
      i = close + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return kNone;
}

bool StartsLiteral(char c) {
  return c == 't' || c == 'f' || c == 'n' || c == '-' || (c >= '0' && c <= '9');
}

bool EndsLiteral(char c) { return IsJsonBlank(c) || c == ',' || c == '}' || c == ']' || c == ':'; }

// The character an escape stands for, or 0 for one the lookup refuses (\u among them).
char StrictEscape(char c) {
  constexpr std::string_view kFrom = "\"\\/bfnrt";
  constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
  const size_t at = kFrom.find(c);
  return at == kNone ? 0 : kTo[at];
}

// Decodes the JSON escapes the lookup honours; false on any other.
bool DecodeStrict(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == raw.size()) return false;
    const char decoded = StrictEscape(raw[i]);
    if (decoded == 0) return false;
    out.push_back(decoded);
  }
  return true;
}

size_t FindNeedle(std::string_view text, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  needle.push_back('"');
  needle += key;
  needle.push_back('"');
  const size_t at = text.find(needle);
  return at == kNone ? kNone : at + needle.size();
}

}  // namespace

std::vector<std::string> JsonObjectKeys(std::string_view text) {
  std::vector<std::string> keys;
  const size_t open = text.find('{');
  if (open == kNone || open + 1 >= text.size()) return keys;
  const size_t n = text.size();
  size_t i = open + 1;
  while (true) {
    while (i < n && (IsJsonBlank(text[i]) || text[i] == ',')) ++i;
    if (i >= n || text[i] != '"') return keys;  // '}' ends it, anything else stops quietly
    ++i;
    std::string key;
    bool closed = false;
    while (i < n) {
      const char c = text[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\') {
        if (i >= n) break;
        key.push_back(text[i++]);
      } else {
        key.push_back(c);
      }
    }
    if (!closed) return keys;
    keys.push_back(std::move(key));

    const size_t colon = text.find(':', i);
    if (colon == kNone) return keys;
    i = SkipBlanks(text, colon + 1);
    if (i >= n) return keys;

    // Skip the value: it ends before a ',' or a closing bracket met outside any string at
    // depth 0.
    size_t depth = 0;
    while (true) {
      if (i >= n) return keys;
      const char c = text[i];
      if (c == '"') {
        const size_t close = StringEnd(text, i + 1);  // a backslash skips the next character
        if (close == kNone) return keys;
        i = close;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']' || c == ',') {
        if (depth == 0) break;
        if (c != ',') --depth;
      }
      ++i;
    }
  }
}

std::string JsonStringField(std::string_view text, std::string_view key) {
  const size_t afterNeedle = FindNeedle(text, key);
  if (afterNeedle == kNone) return {};
  const size_t colon = text.find(':', afterNeedle);
  if (colon == kNone) return {};
  const size_t quote = text.find('"', colon + 1);
  if (quote == kNone) return {};
  std::string out;
  for (size_t i = quote + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') break;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == text.size()) {
      out.push_back('\\');  // a trailing backslash has nothing to escape
      break;
    }
    const char e = text[++i];
    // \n \r \t translate; \" \/ \\ and every other escape give the character itself.
    const size_t at = std::string_view("nrt").find(e);
    out.push_back(at == kNone ? e : "\n\r\t"[at]);
  }
  return out;
}

bool JsonBoolField(std::string_view text, std::string_view key) {
  const size_t afterNeedle = FindNeedle(text, key);
  if (afterNeedle == kNone) return false;
  const size_t colon = text.find(':', afterNeedle);
  if (colon == kNone) return false;
  size_t i = colon + 1;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.compare(i, 4, "true") == 0;
}

std::string_view JsonValueLookupView(std::string_view text, std::string_view key,
                                     std::string& scratch, std::size_t occurrence) {
  const size_t n = text.size();
  size_t i = SkipBlanks(text, 0);
  if (i >= n || text[i] != '{') return {};
  ++i;
  while (true) {
    i = SkipBlanks(text, i);
    if (i >= n || text[i] != '"') return {};  // '}' (key absent) or not walkable
    const size_t keyEnd = StringEnd(text, i + 1);
    if (keyEnd == kNone) return {};
    const std::string_view memberKey = text.substr(i + 1, keyEnd - i - 1);
    i = SkipBlanks(text, keyEnd + 1);
    if (i >= n || text[i] != ':') return {};
    i = SkipBlanks(text, i + 1);
    if (i >= n) return {};

    const size_t start = i;
    bool isString = false;
    std::string_view value;
    const char c = text[i];
    if (c == '"') {
      const size_t close = StringEnd(text, i + 1);
      if (close == kNone) return {};
      isString = true;
      value = text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '{' || c == '[') {
      const size_t end = CompositeEnd(text, i);
      if (end == kNone) return {};
      value = text.substr(start, end - start);
      i = end;
    } else if (StartsLiteral(c)) {
      while (i < n && !EndsLiteral(text[i])) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x21 || b > 0x7E) return {};
        ++i;
      }
      value = text.substr(start, i - start);
    } else {
      return {};
    }

    if (memberKey == key && occurrence-- == 0) {
      if (!isString || value.find('\\') == std::string_view::npos) return value;
      if (!DecodeStrict(value, scratch)) return {};
      return scratch;
    }

    i = SkipBlanks(text, i);
    if (i >= n || text[i] != ',') return {};  // '}' (key absent) or not walkable
    ++i;
  }
}

std::string JsonValueLookup(std::string_view text, std::string_view key) {
  std::string scratch;
  return std::string(JsonValueLookupView(text, key, scratch));
}

}  // namespace pw
