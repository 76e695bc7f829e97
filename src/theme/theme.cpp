#include "theme/theme.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "text/fields.h"
#include "theme/json_reader.h"

namespace pw {
namespace {

struct PieceSize {
  std::string_view name;
  std::uint32_t width;
  std::uint32_t height;
};

constexpr std::array<PieceSize, 24> kPieces{{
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
}};

constexpr std::string_view kFontStacks[] = {
    "'Segoe UI', Tahoma, Geneva, Verdana, sans-serif",
    "'Consolas', 'Courier New', monospace",
};

constexpr std::string_view kColourKeys[] = {"bgMain", "bgPanel",     "bgHeader",
                                            "accent", "accentHover", "text"};

const PieceSize* FindPiece(std::string_view name) {
  for (const PieceSize& p : kPieces)
    if (p.name == name) return &p;
  return nullptr;
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsColourPart(std::string_view part) {
  while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  if (part.empty() || part.size() > 3) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// Sextet of every base64 character; -1 for the rest ('=' is handled apart).
constexpr std::array<std::int8_t, 256> MakeBase64Table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr std::array<std::int8_t, 256> kBase64 = MakeBase64Table();

// Not empty, a multiple of 4 long, standard alphabet, and at most two '=' that end it.
bool IsBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t body = text.size();
  while (body > 0 && text[body - 1] == '=') --body;
  if (text.size() - body > 2) return false;
  // Branch-free: a font or piece runs to megabytes, and only the verdict matters.
  std::uint8_t seen = 0;
  for (size_t i = 0; i < body; ++i)
    seen |= static_cast<std::uint8_t>(kBase64[static_cast<unsigned char>(text[i])]);
  return (seen & 0x80) == 0;
}

// Decoded length of valid base64 (decoding stops at the first '=').
size_t Base64DecodedSize(std::string_view text) {
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return text.size() / 4 * 3 - pad;
}

// The first `limit` decoded bytes of valid base64. The checks only ever look at a header, and
// the length is known from the text, so a megabyte image never needs decoding in full.
std::vector<unsigned char> DecodeBase64Prefix(std::string_view text, size_t limit) {
  std::vector<unsigned char> out;
  out.reserve(limit);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (out.size() >= limit || c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(kBase64[static_cast<unsigned char>(c)]);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool IsPngOfSize(const std::vector<unsigned char>& head, size_t decodedSize,
                 const PieceSize& piece) {
  static constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (decodedSize < 24 || head.size() < 24) return false;
  for (int i = 0; i < 8; ++i)
    if (head[i] != kSignature[i]) return false;
  return BigEndian32(&head[8]) == 13 && head[12] == 'I' && head[13] == 'H' && head[14] == 'D' &&
         head[15] == 'R' && BigEndian32(&head[16]) == piece.width &&
         BigEndian32(&head[20]) == piece.height;
}

void ReportSuccess(int* pieceCount, bool* hasFont, int pieces, bool font) {
  if (pieceCount) *pieceCount = pieces;
  if (hasFont) *hasFont = font;
}

}  // namespace

bool IsThemeColour(std::string_view v) {
  if (!v.empty() && v.front() == '#') {
    if (v.size() != 4 && v.size() != 7) return false;
    for (size_t i = 1; i < v.size(); ++i)
      if (!IsHexDigit(v[i])) return false;
    return true;
  }
  if (v.size() < 4 || v.substr(0, 4) != "rgb(" || v.back() != ')') return false;
  std::string_view inner = v.substr(4, v.size() - 5);
  if (!inner.empty() && inner.back() == ',')
    inner.remove_suffix(1);  // one trailing comma adds no part
  if (inner.empty()) return false;
  int parts = 0;
  while (true) {
    const size_t comma = inner.find(',');
    if (!IsColourPart(inner.substr(0, comma))) return false;
    ++parts;
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return parts == 3;
}

bool ValidateThemeText(std::string_view text, ThemeInfo& info, std::string* error, int* pieceCount,
                       bool* hasFont) {
  if (text.empty()) return Fail(error, "file is empty");
  if (text.size() > kThemeFileCap) return Fail(error, "file exceeds the 12 MB cap");

  std::string scratch;
  auto lookup = [&scratch](std::string_view in, std::string_view key, size_t occurrence = 0) {
    return JsonValueLookupView(in, key, scratch, occurrence);
  };

  info.name = std::string(lookup(text, "name"));
  bool nameOk = !info.name.empty() && info.name.size() <= 40;
  for (unsigned char c : info.name) nameOk = nameOk && c >= 0x20 && c != 0x7F;
  if (!nameOk) return Fail(error, "invalid or missing name");

  std::string* const colours[] = {&info.bgMain, &info.bgPanel,     &info.bgHeader,
                                  &info.accent, &info.accentHover, &info.text};
  for (size_t i = 0; i < std::size(kColourKeys); ++i) {
    *colours[i] = std::string(lookup(text, kColourKeys[i]));
    if (!IsThemeColour(*colours[i]))
      return Fail(error, "invalid or missing " + std::string(kColourKeys[i]));
  }

  info.font = std::string(lookup(text, "font"));
  bool fontOk = false;
  for (std::string_view stack : kFontStacks) fontOk = fontOk || info.font == stack;
  if (!fontOk) return Fail(error, "invalid or missing font stack");

  info.hasSkin = false;
  info.path.clear();

  // Only a format-2 theme with a template-1 skin carries images; anything else is a colour
  // theme and whatever skin it holds is never looked at.
  auto colourTheme = [&] {
    ReportSuccess(pieceCount, hasFont, 0, false);
    return true;
  };
  if (lookup(text, "format") != "2") return colourTheme();
  // Each level keeps its own scratch: a skin or pieces value written as a string is walked as
  // the text it decodes to. Otherwise they are views into `text`, so the megabytes of images
  // are never copied.
  std::string skinScratch;
  const std::string_view skin = JsonValueLookupView(text, "skin", skinScratch);
  if (skin.empty() || lookup(skin, "template") != "1") return colourTheme();

  int pieces = 0;
  std::string piecesScratch;
  const std::string_view piecesText = JsonValueLookupView(skin, "pieces", piecesScratch);
  if (!piecesText.empty()) {
    if (piecesText.front() != '{') return Fail(error, "skin.pieces is not an object");
    // A repeated piece name is checked once per copy, each copy against its own value: checking
    // the first copy twice would let the later one through unseen.
    std::map<std::string, size_t> seen;
    for (const std::string& key : JsonObjectKeys(piecesText)) {
      const PieceSize* piece = FindPiece(key);
      if (!piece) return Fail(error, "unknown skin piece name: " + key);
      const std::string_view value = lookup(piecesText, key, seen[key]++);
      if (!IsBase64(value)) return Fail(error, "invalid base64 for piece: " + key);
      const size_t decodedSize = Base64DecodedSize(value);
      if (decodedSize == 0 || decodedSize > kThemePieceCap)
        return Fail(error, "piece exceeds the 1 MB decoded cap: " + key);
      if (!IsPngOfSize(DecodeBase64Prefix(value, 24), decodedSize, *piece))
        return Fail(error, "invalid or wrong-size PNG for piece: " + key);
      ++pieces;
    }
  }

  bool font = false;
  const std::string_view fontText = lookup(skin, "font");
  if (!fontText.empty()) {
    if (!IsBase64(fontText)) return Fail(error, "invalid base64 for skin.font");
    const size_t decodedSize = Base64DecodedSize(fontText);
    if (decodedSize > kThemeFontCap) return Fail(error, "font exceeds the 2 MB decoded cap");
    const std::vector<unsigned char> magic = DecodeBase64Prefix(fontText, 4);
    const bool otto = magic.size() == 4 && magic[0] == 'O' && magic[1] == 'T' && magic[2] == 'T' &&
                      magic[3] == 'O';
    const bool trueType = magic.size() == 4 && magic[0] == 0x00 && magic[1] == 0x01 &&
                          magic[2] == 0x00 && magic[3] == 0x00;
    if (decodedSize < kThemeFontFloor || !(otto || trueType))
      return Fail(error, "invalid font magic bytes");
    font = true;
  }

  info.hasSkin = pieces > 0 || font;
  ReportSuccess(pieceCount, hasFont, pieces, font);
  return true;
}

}  // namespace pw
