#include "persistence/macro_file.h"

#include "engine/tool_settings_text.h"
#include "platform/files.h"
#include "text/fields.h"
#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace pw {
namespace {

// The size of the pieces a macro file is read in.
constexpr std::size_t kMacroReadPieceBytes = 1 << 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The fields read the way the settings texts do (number_text.h): leading blanks, one sign,
// the digits, anything after them ignored; an unsigned field wraps a minus sign like strtoul.
bool ToInt32(std::string_view field, std::int32_t& out) {
  const auto v = ParseInt32(field);
  if (v) out = *v;
  return v.has_value();
}

bool ToUint32(std::string_view field, std::uint32_t& out) {
  const auto v = ParseUInt32(field);
  if (v) out = *v;
  return v.has_value();
}

// Decimal only and independent of the C locale. A time that is not finite ("nan", "inf") is
// refused: the player would wait forever on it and findings could no longer be put in order.
bool ToTime(std::string_view field, double& out) {
  const auto v = ParseDouble(field);
  if (!v || !std::isfinite(*v)) return false;
  out = *v;
  return true;
}

// The whole field is the number, leading blanks allowed.
bool ExactInt(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  return ParseExactInt32(field.substr(i)).has_value();
}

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

// Takes a macro file's text in pieces as they are read (or all of it at once) and collects its
// lines; a line may span pieces. Memory stays the events plus the longest line, which is capped.
class MacroTextReader {
 public:
  explicit MacroTextReader(Profile& out) : lines_(out) {}

  // False once the text is refused (a line longer than the cap); the rest need not be read.
  bool Feed(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // No line of a macro file comes near the cap; a longer one (a file that is one endless
      // line) is refused before it can grow the memory further.
      if (carry_.size() + static_cast<std::size_t>((nl ? nl : end) - p) > kMacroMaxLineBytes) {
        refused_ = true;
        return false;
      }
      if (!nl) {
        carry_.append(p, end);
        break;
      }
      if (carry_.empty()) {
        lines_.Line(std::string_view(p, static_cast<std::size_t>(nl - p)));
      } else {
        carry_.append(p, nl);
        lines_.Line(carry_);
        carry_.clear();
      }
      p = nl + 1;
    }
    return true;
  }

  // The error text of the whole file, empty when it is a macro; `hasSettings` as found.
  std::string Finish(const Profile& out, bool& hasSettings) {
    if (refused_) return kMacroOpenError;
    if (!carry_.empty()) lines_.Line(carry_);
    carry_.clear();
    if (lines_.count() == 0 || out.name.empty()) return kMacroNameError;
    hasSettings = lines_.hasSettings();
    return {};
  }

 private:
  MacroLines lines_;
  std::string carry_;  // the start of a line that spans pieces
  bool refused_ = false;
};

// Runs `feed(reader)` (which hands the reader the text) and finishes the profile: the error
// text, or empty with the settings line converted over the live settings.
template <typename FeedFn>
std::string Read(Profile& out, const std::string* liveProfileSettings, FeedFn feed) {
  out = Profile{};
  std::string error;
  bool hasSettings = false;
  try {
    MacroTextReader reader(out);
    error = feed(reader) ? reader.Finish(out, hasSettings) : std::string(kMacroOpenError);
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

std::string ReadText(std::string_view text, Profile& out, const std::string* live) {
  return Read(out, live, [text](MacroTextReader& reader) {
    reader.Feed(text);
    return true;
  });
}

// The file is read by one call of the platform, its text handed to the reader piece by piece
// as it comes. A file that cannot be read to its end (missing, not a regular file, a read
// error) is the open error, as is a refused line.
std::string ReadFile(const std::string& path, Profile& out, const std::string* live) {
  return Read(out, live, [&path](MacroTextReader& reader) {
    const platform::FileReadError result = platform::ReadFileInPieces(
        path, kMacroReadPieceBytes,
        [&reader](std::string_view piece) { return reader.Feed(piece); });
    return result == platform::FileReadError::None || result == platform::FileReadError::Stopped;
  });
}

// The lines the program writes itself: eight fields of plain digits (a minus sign allowed
// where the field is signed, the time with its point) and nothing else. For these the general
// reading below gives the same answer, at several times the cost; a line in any other shape
// is left to it.
bool ParsePlainEventLine(std::string_view line, UnifiedEvent& out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  std::int64_t v[8] = {};
  double time = 0;
  for (int i = 0; i < 8; ++i) {
    if (i == 1) {
      // Digits, optionally a point and more digits, fifteen digits at most: the digits as a
      // whole number and the power of ten are both exact doubles, so their quotient is the
      // correctly rounded value, the same one the general reading finds.
      static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      std::int64_t digits = 0;
      int count = 0, decimals = 0;
      const char* start = p;
      while (p < end && *p >= '0' && *p <= '9' && count <= 15)
        digits = digits * 10 + (*p++ - '0'), ++count;
      if (p == start) return false;
      if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9' && count <= 15) {
          digits = digits * 10 + (*p++ - '0');
          ++count, ++decimals;
        }
        if (p == fraction) return false;
      }
      if (count > 15) return false;
      time = static_cast<double>(digits) / kTens[decimals];
    } else {
      const bool negative = p < end && *p == '-' && i != 4;  // field 5 (flags) is unsigned
      if (negative) ++p;
      const char* start = p;
      std::int64_t n = 0;
      while (p < end && *p >= '0' && *p <= '9' && p - start < 10) n = n * 10 + (*p++ - '0');
      if (p == start || p - start > 9) return false;  // no digits, or long enough to overflow
      v[i] = negative ? -n : n;
    }
    if (i < 7) {
      if (p == end || *p != ',') return false;
      ++p;
    }
  }
  if (p != end) return false;
  out = UnifiedEvent{};
  out.kind = static_cast<EventKind>(static_cast<std::uint32_t>(v[0]));
  out.time = time;
  out.x = static_cast<std::int32_t>(v[2]);
  out.y = static_cast<std::int32_t>(v[3]);
  out.mouseFlags = static_cast<std::uint32_t>(v[4]);
  out.vk = static_cast<std::uint32_t>(v[5]);
  out.down = v[6] != 0 ? 1 : 0;
  out.wheelDelta = static_cast<std::int32_t>(v[7]);
  return true;
}

}  // namespace

bool ParseEventLine(std::string_view line, UnifiedEvent& out) {
  if (ParsePlainEventLine(line, out)) return true;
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
  const std::vector<std::string_view> src = SplitFields(sessionSettings, ',');
  std::vector<std::string> dst;
  for (std::string_view s : SplitFields(liveProfileSettings, ',')) dst.emplace_back(s);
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
  return ReadFile(path, out, &live);
}

std::string ReadMacroFile(const std::string& path, Profile& out,
                          const std::string& liveProfileSettings) {
  return ReadFile(path, out, &liveProfileSettings);
}

std::string ReadMacroText(std::string_view text, Profile& out) {
  const std::string live = BuildProfileSettings(engineState);
  return ReadText(text, out, &live);
}

std::string ReadMacroText(std::string_view text, Profile& out,
                          const std::string& liveProfileSettings) {
  return ReadText(text, out, &liveProfileSettings);
}

}  // namespace pw
