// A strict JSON syntax check for the fuzz harnesses: replies the page feeds to JSON.parse must
// pass it. Iterative (no recursion on the input's nesting).
#pragma once

#include <cctype>
#include <string_view>
#include <vector>

namespace pw::fuzz {

inline bool IsJson(std::string_view t) {
  std::size_t i = 0;
  auto ws = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  auto string = [&] {
    if (i >= t.size() || t[i] != '"') return false;
    for (++i; i < t.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(t[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i >= t.size()) return false;
        const char e = t[i];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (++i >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  };
  auto number = [&] {
    const std::size_t start = i;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    if (t[i] == '0')
      ++i;
    else
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i < t.size() && t[i] == '.') {
      if (++i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    }
    return i > start;
  };
  // Stack of open containers: '{' or '['; `expectValue` after ':' or ',' or an opening.
  std::vector<char> open;
  for (;;) {
    ws();
    if (i >= t.size()) return false;
    // A value.
    if (t[i] == '{' || t[i] == '[') {
      open.push_back(t[i]);
      ++i;
      ws();
      if (i < t.size() && t[i] == (open.back() == '{' ? '}' : ']')) {
        ++i;
        open.pop_back();
      } else {
        if (open.back() == '{') {
          if (!string()) return false;
          ws();
          if (i >= t.size() || t[i++] != ':') return false;
        }
        continue;
      }
    } else if (t[i] == '"') {
      if (!string()) return false;
    } else if (t.substr(i, 4) == "true" || t.substr(i, 4) == "null") {
      i += 4;
    } else if (t.substr(i, 5) == "false") {
      i += 5;
    } else if (!number()) {
      return false;
    }
    // After a value: close containers or go on with the next member.
    for (;;) {
      ws();
      if (open.empty()) return i == t.size();
      if (i >= t.size()) return false;
      const char close = open.back() == '{' ? '}' : ']';
      if (t[i] == close) {
        ++i;
        open.pop_back();
        continue;
      }
      if (t[i] != ',') return false;
      ++i;
      if (open.back() == '{') {
        ws();
        if (!string()) return false;
        ws();
        if (i >= t.size() || t[i++] != ':') return false;
      }
      break;
    }
  }
}

}  // namespace pw::fuzz
