#include "persistence/macro_file.h"

#include "engine/tool_settings_text.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace pw {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks and one sign, then at least one digit; trailing text is left in `rest`.
// More digits than 64 bits hold fail here; the callers check their own range.
bool ReadDecimal(std::string_view field, bool& negative, std::uint64_t& magnitude,
                 std::string_view& rest) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  if (i >= field.size() || field[i] < '0' || field[i] > '9') return false;
  const char* first = field.data() + i;
  const char* last = field.data() + field.size();
  const auto r = std::from_chars(first, last, magnitude);
  if (r.ec != std::errc()) return false;  // too many digits for any range we accept
  rest = std::string_view(r.ptr, static_cast<std::size_t>(last - r.ptr));
  return true;
}

bool ToSigned(std::string_view field, std::int64_t lo, std::int64_t hi, std::int64_t& out,
              bool whole) {
  bool neg;
  std::uint64_t mag;
  std::string_view rest;
  if (!ReadDecimal(field, neg, mag, rest)) return false;
  if (whole && !rest.empty()) return false;
  if (neg) {
    if (mag > static_cast<std::uint64_t>(-(lo + 1)) + 1) return false;
    out = mag == 0 ? 0 : -static_cast<std::int64_t>(mag - 1) - 1;
  } else {
    if (mag > static_cast<std::uint64_t>(hi)) return false;
    out = static_cast<std::int64_t>(mag);
  }
  return out >= lo && out <= hi;
}

bool ToInt32(std::string_view field, std::int32_t& out) {
  std::int64_t v;
  if (!ToSigned(field, std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max(), v, false)) {
    return false;
  }
  out = static_cast<std::int32_t>(v);
  return true;
}

// An unsigned 32-bit field as the C library converts one: a minus sign negates modulo 2^32,
// the magnitude must fit.
bool ToUint32(std::string_view field, std::uint32_t& out) {
  bool neg;
  std::uint64_t mag;
  std::string_view rest;
  if (!ReadDecimal(field, neg, mag, rest)) return false;
  if (mag > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(neg ? (0 - mag) : mag);
  return true;
}

// Decimal only and independent of the C locale. A time that is not finite ("nan", "inf") is
// refused: the player would wait forever on it and findings could no longer be put in order.
bool ToTime(std::string_view field, double& out) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  if (i < field.size() && field[i] == '+') {
    ++i;
    if (i < field.size() && field[i] == '-') return false;
  }
  const char* first = field.data() + i;
  const char* last = field.data() + field.size();
  double v = 0;
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Cuts like SplitOn: empty text gives no pieces, a single trailing delimiter adds none.
std::vector<std::string_view> Split(std::string_view text, char delim) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t at = text.find(delim, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return parts;
}

bool ExactInt(std::string_view field) {
  std::int64_t v;
  return ToSigned(field, std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max(), v, true);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Collects the lines of a macro file into a profile as they are read.
class MacroLines {
 public:
  explicit MacroLines(Profile& out) : out_(out) {}

  void Line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++count_;
    if (count_ == 1) {
      out_.name.assign(WithoutUtf8Bom(line));
      return;
    }
    if (count_ == 2 && line.substr(0, 9) == "SETTINGS:") {
      hasSettings_ = true;
      out_.settings.assign(line.substr(9));
      return;
    }
    if (line.empty()) return;
    UnifiedEvent e;
    if (ParseEventLine(line, e)) out_.events.push_back(e);
  }

  std::size_t count() const { return count_; }
  bool hasSettings() const { return hasSettings_; }

 private:
  Profile& out_;
  std::size_t count_ = 0;
  bool hasSettings_ = false;
};

std::string ReadLines(const std::string& path, Profile& out, bool& hasSettings) {
  // Only regular files: a FIFO or a device could block the open or never end.
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return kMacroOpenError;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return kMacroOpenError;

  MacroLines lines(out);
  constexpr std::size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  std::string carry;  // the start of a line that spans chunks
  for (;;) {
    const std::size_t n = std::fread(buf.get(), 1, kChunk, f.get());
    if (n == 0) break;
    const char* p = buf.get();
    const char* end = p + n;
    while (p < end) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // No line of a macro file comes near the cap; a longer one (a file that is one endless
      // line) is refused before it can grow the memory further.
      if (carry.size() + static_cast<std::size_t>((nl ? nl : end) - p) > kMacroMaxLineBytes) {
        return kMacroOpenError;
      }
      if (!nl) {
        carry.append(p, end);
        break;
      }
      if (carry.empty()) {
        lines.Line(std::string_view(p, static_cast<std::size_t>(nl - p)));
      } else {
        carry.append(p, nl);
        lines.Line(carry);
        carry.clear();
      }
      p = nl + 1;
    }
  }
  // A read error (a directory slipped in, the file's storage went away) would otherwise pass a
  // partial macro off as the whole one.
  if (std::ferror(f.get())) return kMacroOpenError;
  if (!carry.empty()) lines.Line(carry);
  if (lines.count() == 0 || out.name.empty()) return kMacroNameError;
  hasSettings = lines.hasSettings();
  return {};
}

std::string Read(const std::string& path, Profile& out, const std::string* liveProfileSettings) {
  out = Profile{};
  std::string error;
  bool hasSettings = false;
  try {
    error = ReadLines(path, out, hasSettings);
  } catch (const std::bad_alloc&) {
    error = kMacroOpenError;
  }
  if (!error.empty()) {
    out = Profile{};
    return error;
  }
  if (hasSettings && liveProfileSettings) {
    out.settings = MacroSettingsToProfileSettings(out.settings, *liveProfileSettings);
  }
  return {};
}

}  // namespace

bool ParseEventLine(std::string_view line, UnifiedEvent& out) {
  std::string_view f[8];
  std::size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    if (start > line.size()) return false;
    const std::size_t at = line.find(',', start);
    const std::size_t stop = at == std::string_view::npos ? line.size() : at;
    f[i] = line.substr(start, stop - start);
    start = at == std::string_view::npos ? line.size() + 1 : at + 1;
  }
  std::int32_t kind, x, y, vk, down, wheel;
  std::uint32_t flags;
  double time;
  if (!ToInt32(f[0], kind) || !ToTime(f[1], time) || !ToInt32(f[2], x) || !ToInt32(f[3], y) ||
      !ToUint32(f[4], flags) || !ToInt32(f[5], vk) || !ToInt32(f[6], down) ||
      !ToInt32(f[7], wheel)) {
    return false;
  }
  out = UnifiedEvent{};
  out.kind = static_cast<EventKind>(static_cast<std::uint32_t>(kind));
  out.time = time;
  out.x = x;
  out.y = y;
  out.mouseFlags = flags;
  out.vk = static_cast<std::uint32_t>(vk);
  out.down = down != 0 ? 1 : 0;
  out.wheelDelta = wheel;
  return true;
}

std::string MacroSettingsToProfileSettings(std::string_view sessionSettings,
                                           std::string_view liveProfileSettings) {
  const std::vector<std::string_view> src = Split(sessionSettings, ',');
  std::vector<std::string> dst;
  for (std::string_view s : Split(liveProfileSettings, ',')) dst.emplace_back(s);
  dst.resize(20);

  auto allExact = [&](std::initializer_list<std::size_t> fields) {
    for (std::size_t i : fields) {
      if (!ExactInt(src[i - 1])) return false;
    }
    return true;
  };
  if (src.size() >= 23 && allExact({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) {
    for (std::size_t i = 0; i < 11; ++i) dst[i] = src[i];
  }
  if (src.size() >= 31 && allExact({24, 25, 26, 27, 28, 29, 31})) {
    for (std::size_t i = 0; i < 6; ++i) dst[11 + i] = src[23 + i];
    dst[17] = src[30];
  }
  if (src.size() >= 33) {
    dst[18] = src[31];
    dst[19] = src[32] == "1" ? "1" : "0";
  } else if (src.size() >= 23) {
    dst[18] = dst[17];
    dst[19] = "0";
  }

  std::string out;
  for (std::size_t i = 0; i < dst.size(); ++i) {
    if (i) out += ',';
    out += dst[i];
  }
  return out;
}

std::string ReadMacroFile(const std::string& path, Profile& out) {
  const std::string live = BuildProfileSettings(engineState);
  return Read(path, out, &live);
}

std::string ReadMacroFile(const std::string& path, Profile& out,
                          const std::string& liveProfileSettings) {
  return Read(path, out, &liveProfileSettings);
}

}  // namespace pw
