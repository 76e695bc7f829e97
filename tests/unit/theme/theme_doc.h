// Builders for theme documents in tests and benchmarks: members kept in order as raw JSON text,
// base64, PNG headers and font bodies of chosen sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pw::test {

inline std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

inline void PutBigEndian(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// PNG signature and IHDR of the given size, padded with bytes to `total` (at least 33: the
// whole IHDR chunk with its CRC field).
inline std::string Png(std::uint32_t width, std::uint32_t height, size_t total = 33) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  PutBigEndian(s, 13);
  s += "IHDR";
  PutBigEndian(s, width);
  PutBigEndian(s, height);
  s += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  PutBigEndian(s, 0);                           // CRC field (not checked)
  if (s.size() < total) s.resize(total, '\x5a');
  return s;
}

// A font body of `size` bytes starting with `magic`.
inline std::string Font(size_t size, std::string_view magic = "OTTO") {
  std::string s(magic);
  s.resize(size, '\x11');
  return s;
}

inline std::string Quote(std::string_view v) { return "\"" + std::string(v) + "\""; }

// An ordered JSON object with members given as raw JSON value text.
class JsonObj {
 public:
  JsonObj& Set(std::string_view key, std::string value) {
    for (auto& m : members_)
      if (m.first == key) {
        m.second = std::move(value);
        return *this;
      }
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
  }
  JsonObj& Add(std::string_view key, std::string value) {  // keeps duplicates
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
  }
  JsonObj& Remove(std::string_view key) {
    std::erase_if(members_, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  std::string Text() const {
    std::string s = "{";
    for (const auto& [key, value] : members_) {
      if (s.size() > 1) s += ",";
      s += Quote(key) + ":" + value;
    }
    return s + "}";
  }

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

inline constexpr std::string_view kSegoeStack = "'Segoe UI', Tahoma, Geneva, Verdana, sans-serif";
inline constexpr std::string_view kConsolasStack = "'Consolas', 'Courier New', monospace";

// A valid colour theme.
inline JsonObj ColourTheme() {
  JsonObj o;
  o.Set("name", Quote("Night"))
      .Set("bgMain", Quote("#101010"))
      .Set("bgPanel", Quote("#202020"))
      .Set("bgHeader", Quote("rgb(1,2,3)"))
      .Set("accent", Quote("#abc"))
      .Set("accentHover", Quote("#ABCDEF"))
      .Set("text", Quote("#fff"))
      .Set("font", Quote(kSegoeStack));
  return o;
}

// A format-2 theme whose skin object is `skin`.
inline JsonObj SkinTheme(const JsonObj& skin) {
  JsonObj o = ColourTheme();
  o.Set("format", "2").Set("skin", skin.Text());
  return o;
}

struct PieceSize {
  const char* name;
  std::uint32_t width, height;
};

inline constexpr PieceSize kAllPieces[] = {
    {"window", 1024, 768},
    {"panel", 256, 256},
    {"panel-header", 256, 78},
    {"modal", 256, 256},
    {"modal-header", 256, 78},
    {"button", 192, 64},
    {"button-accent", 192, 64},
    {"button-danger", 192, 64},
    {"button-small", 48, 48},
    {"field", 128, 64},
    {"switch", 68, 40},
    {"switch-knob", 28, 28},
    {"radio", 52, 52},
    {"scroll-track", 16, 256},
    {"scroll-thumb", 16, 128},
    {"button.on", 192, 64},
    {"button-accent.on", 192, 64},
    {"button-danger.on", 192, 64},
    {"button-small.on", 48, 48},
    {"field.on", 128, 64},
    {"switch.on", 68, 40},
    {"switch-knob.on", 28, 28},
    {"radio.on", 52, 52},
    {"scroll-thumb.on", 16, 128},
};

}  // namespace pw::test
