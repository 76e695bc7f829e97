#include "persistence/macro_file.h"

#include "engine/tool_settings_text.h"
#include "platform/files.h"
#include "platform/system.h"
#include "text/fields.h"
#include "text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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

// Collects the lines of a macro file into a profile as they are read (only counting the events
// where `keepEvents` is false), and the lines that are no events into `faults`.
class MacroLines {
 public:
  MacroLines(Profile& out, MacroLineFaults* faults, bool keepEvents)
      : out_(out), faults_(faults), keep_(keepEvents) {}

  // Lines counted elsewhere (all past the first two): `firstBad` is the first bad one's number
  // among them, from 1.
  void Tallied(std::uint64_t lines, std::uint64_t events, std::uint64_t bad,
               std::uint64_t firstBad) {
    if (bad > 0 && faults_) {
      if (faults_->count == 0) faults_->firstLine = count_ + firstBad;
      faults_->count += bad;
    }
    count_ += lines;
    events_ += events;
  }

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
    if (ParseEventLine(line, e)) {
      ++events_;
      if (keep_) out_.events.push_back(e);
    } else if (faults_ && faults_->count++ == 0) {
      faults_->firstLine = count_;
    }
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t events() const { return events_; }
  bool hasSettings() const { return hasSettings_; }

 private:
  Profile& out_;
  MacroLineFaults* faults_;
  bool keep_;
  std::uint64_t count_ = 0;
  std::uint64_t events_ = 0;
  bool hasSettings_ = false;
};

// Hands a macro file's bytes on as UTF-8 text, piece by piece. A file that starts with a UTF-16
// byte-order mark (either byte order; editors on Windows still write them) is converted as it
// comes, the mark dropped; any other file passes unchanged, but a NUL byte in its first line
// refuses it (UTF-16 without its mark would otherwise read as a name and no events).
class MacroDecoder {
 public:
  // `out` takes each piece of text and returns false to stop; false once stopped or refused.
  template <typename Out>
  bool Feed(std::string_view piece, Out&& out) {
    if (!error_.empty()) return false;
    if (kind_ == Kind::Unknown) {
      const std::size_t take = std::min(piece.size(), 2 - head_.size());
      head_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (head_.size() < 2) return true;  // wait for the second byte (or the end)
      if (head_ == "\xFF\xFE") {
        kind_ = Kind::Utf16Le;
      } else if (head_ == "\xFE\xFF") {
        kind_ = Kind::Utf16Be;
      } else {
        kind_ = Kind::Utf8;
        const std::string head = std::move(head_);
        if (!Utf8(head, out)) return false;
      }
      head_.clear();
    }
    if (kind_ == Kind::Utf8) return Utf8(piece, out);
    return Utf16(piece, out);
  }

  // After the last piece: the error text, empty when the whole text was handed on.
  template <typename Out>
  std::string Finish(Out&& out) {
    if (!error_.empty()) return error_;
    if (kind_ == Kind::Unknown && !head_.empty()) {
      kind_ = Kind::Utf8;
      const std::string head = std::move(head_);
      if (!Utf8(head, out)) return error_;
    }
    if (kind_ != Kind::Utf8 && (!pending_.empty() || high_ != 0)) return kMacroUtf16Error;
    return {};
  }

  const std::string& error() const { return error_; }

 private:
  enum class Kind { Unknown, Utf8, Utf16Le, Utf16Be };

  template <typename Out>
  bool Utf8(std::string_view text, Out&& out) {
    if (firstLine_) {
      const std::size_t nl = text.find('\n');
      if (text.substr(0, nl).find('\0') != std::string_view::npos) {
        error_ = kMacroNulError;
        return false;
      }
      if (nl != std::string_view::npos) firstLine_ = false;
    }
    return text.empty() || out(text);
  }

  template <typename Out>
  bool Utf16(std::string_view bytes, Out&& out) {
    utf8_.clear();
    std::size_t i = 0;
    auto unit = [this](unsigned char a, unsigned char b) -> std::uint32_t {
      return kind_ == Kind::Utf16Le ? (a | (b << 8)) : ((a << 8) | b);
    };
    while (i < bytes.size()) {
      if (!pending_.empty()) {
        pending_.push_back(bytes[i++]);
        const std::uint32_t u =
            unit(static_cast<unsigned char>(pending_[0]), static_cast<unsigned char>(pending_[1]));
        pending_.clear();
        if (!Unit(u)) return false;
        continue;
      }
      if (i + 1 >= bytes.size()) {
        pending_.push_back(bytes[i++]);
        break;
      }
      if (!Unit(
              unit(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]))))
        return false;
      i += 2;
    }
    return Utf8(utf8_, out);
  }

  // One UTF-16 code unit into `utf8_`; false (and the error set) for a broken pair.
  bool Unit(std::uint32_t u) {
    if (high_ != 0) {
      if (u < 0xDC00 || u > 0xDFFF) {
        error_ = kMacroUtf16Error;
        return false;
      }
      const std::uint32_t c = 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00);
      high_ = 0;
      Put(c);
      return true;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
      return true;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      error_ = kMacroUtf16Error;
      return false;
    }
    Put(u);
    return true;
  }

  void Put(std::uint32_t c) {
    if (c < 0x80) {
      utf8_.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8_.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8_.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8_.push_back(static_cast<char>(0xF0 | (c >> 18)));
      utf8_.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      utf8_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  Kind kind_ = Kind::Unknown;
  std::string head_;        // the first bytes, until the byte-order mark is known
  std::string pending_;     // the first byte of a code unit split across pieces
  std::uint32_t high_ = 0;  // a high surrogate waiting for its pair
  std::string utf8_;        // the converted piece
  std::string error_;
  bool firstLine_ = true;
};

// Reads the file at `path` through a MacroDecoder into `feed` (which takes text and returns
// false to stop): the error text, empty when the text was read to its end or `feed` stopped.
template <typename Feed>
std::string ReadMacroBytes(const std::string& path, bool acceptPipes, Feed&& feed) {
  MacroDecoder decoder;
  const platform::FileReadError result = platform::ReadFileInPieces(
      path, kMacroReadPieceBytes, [&](std::string_view piece) { return decoder.Feed(piece, feed); },
      acceptPipes);
  if (!decoder.error().empty()) return decoder.error();
  if (result == platform::FileReadError::Stopped) return {};  // the reader's Finish reports it
  if (result != platform::FileReadError::None) return kMacroOpenError;
  return decoder.Finish(feed);
}

// Takes a macro file's text in pieces as they are read (or all of it at once) and collects its
// lines; a line may span pieces. Memory stays the events plus the longest line, which is capped.
class MacroTextReader {
 public:
  MacroTextReader(Profile& out, MacroLineFaults* faults, bool keepEvents)
      : lines_(out, faults, keepEvents) {}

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

// Runs `feed(reader)` (which hands the reader the text and returns an error text, empty when
// the text was handed on) and finishes the profile: the error text, or empty with the settings
// line converted over the live settings.
template <typename FeedFn>
std::string Read(Profile& out, const std::string* liveProfileSettings, FeedFn feed,
                 MacroLineFaults* lineFaults = nullptr) {
  out = Profile{};
  std::string error;
  bool hasSettings = false;
  MacroLineFaults faults;
  try {
    MacroTextReader reader(out, &faults, true);
    error = feed(reader);
    if (error.empty()) error = reader.Finish(out, hasSettings);
  } catch (const std::bad_alloc&) {
    error = kMacroOpenError;
  }
  if (lineFaults) *lineFaults = error.empty() ? faults : MacroLineFaults{};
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
    MacroDecoder decoder;
    auto feed = [&reader](std::string_view t) { return reader.Feed(t); };
    decoder.Feed(text, feed);
    return decoder.Finish(feed);
  });
}

// The file is read by one call of the platform, its text handed to the reader piece by piece
// as it comes. A file that cannot be read to its end (missing, not a regular file, a read
// error) is the open error, as is a refused line.
std::string ReadFile(const std::string& path, Profile& out, const std::string* live,
                     MacroLineFaults* faults = nullptr) {
  return Read(
      out, live,
      [&path](MacroTextReader& reader) {
        return ReadMacroBytes(path, false,
                              [&reader](std::string_view t) { return reader.Feed(t); });
      },
      faults);
}

// The events and bad lines of whole lines (each ending in a line end), none of them among the
// first two of the file.
struct LineTally {
  std::uint64_t lines = 0, events = 0, bad = 0, firstBad = 0;  // firstBad from 1, 0 for none
};

LineTally TallyLines(std::string_view text) {
  LineTally t;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!nl) nl = end;
    std::string_view line(p, static_cast<std::size_t>(nl - p));
    p = nl + 1;
    ++t.lines;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    UnifiedEvent e;
    if (ParseEventLine(line, e)) {
      ++t.events;
    } else if (t.bad++ == 0) {
      t.firstBad = t.lines;
    }
  }
  return t;
}

// Counts a macro file's events by the rules of MacroTextReader without keeping them. The whole
// lines of a large piece are counted on up to `threads` threads (the calling one included),
// each taking a stretch that ends at a line end; their tallies are added up in file order.
class MacroEventCounter {
 public:
  MacroEventCounter(MacroLineFaults& faults, unsigned threads)
      : lines_(profile_, &faults, false), threads_(std::max(1u, threads)) {}

  bool Feed(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    // The name, the settings line and a line carried over from the last piece, one by one.
    while (p < end && (lines_.count() < 2 || !carry_.empty())) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (carry_.size() + static_cast<std::size_t>((nl ? nl : end) - p) > kMacroMaxLineBytes) {
        refused_ = true;
        return false;
      }
      if (!nl) {
        carry_.append(p, end);
        return true;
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
    // Then every whole line; what follows the last line end waits for the next piece. A piece
    // is far below the line cap, so no line in it can pass it.
    const char* last = end;
    while (last > p && last[-1] != '\n') --last;
    if (last > p) Count(std::string_view(p, static_cast<std::size_t>(last - p)));
    carry_.assign(last, end);
    return true;
  }

  std::string Finish(std::uint64_t& events) {
    if (refused_) return kMacroOpenError;
    if (!carry_.empty()) lines_.Line(carry_);
    carry_.clear();
    if (lines_.count() == 0 || profile_.name.empty()) return kMacroNameError;
    events = lines_.events();
    return {};
  }

 private:
  void Count(std::string_view text) {
    constexpr std::size_t kParallelFrom = 256 << 10;
    const std::size_t n = text.size() < kParallelFrom ? 1 : threads_;
    std::vector<std::string_view> parts;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (std::size_t i = 0; i < n && p < end; ++i) {
      const char* stop = end;
      if (i + 1 < n) {
        const char* target =
            p + std::min<std::size_t>(static_cast<std::size_t>(end - p), text.size() / n);
        const char* nl = target < end ? static_cast<const char*>(std::memchr(
                                            target, '\n', static_cast<std::size_t>(end - target)))
                                      : nullptr;
        stop = nl ? nl + 1 : end;
      }
      parts.emplace_back(p, static_cast<std::size_t>(stop - p));
      p = stop;
    }
    std::vector<LineTally> tallies(parts.size());
    if (parts.size() > 1) pool_.Run(parts, tallies);
    tallies[0] = TallyLines(parts[0]);
    if (parts.size() > 1) pool_.Wait();
    for (const LineTally& t : tallies) lines_.Tallied(t.lines, t.events, t.bad, t.firstBad);
  }

  // The helpers, started on first need and kept for the rest of the file: part i > 0 of each
  // round goes to helper i - 1.
  class Pool {
   public:
    explicit Pool(unsigned helpers) : helpers_(helpers) {}
    ~Pool() {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
    }
    void Run(const std::vector<std::string_view>& parts, std::vector<LineTally>& tallies) {
      if (threads_.empty()) {
        for (unsigned i = 0; i < helpers_; ++i) threads_.emplace_back([this, i] { Loop(i + 1); });
      }
      {
        std::lock_guard lock(mutex_);
        parts_ = &parts;
        tallies_ = &tallies;
        pending_ = parts.size() - 1;
        ++round_;
      }
      wake_.notify_all();
    }
    void Wait() {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return pending_ == 0; });
    }

   private:
    void Loop(std::size_t part) {
      std::uint64_t seen = 0;
      for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        if (part >= parts_->size()) continue;
        const std::string_view text = (*parts_)[part];
        lock.unlock();
        const LineTally t = TallyLines(text);
        lock.lock();
        (*tallies_)[part] = t;
        if (--pending_ == 0) done_.notify_one();
      }
    }

    unsigned helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::vector<std::string_view>* parts_ = nullptr;  // guarded by mutex_
    std::vector<LineTally>* tallies_ = nullptr;
    std::size_t pending_ = 0;
    std::uint64_t round_ = 0;
    bool stop_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the members above go
  };

  Profile profile_;
  MacroLines lines_;
  unsigned threads_;
  std::string carry_;
  bool refused_ = false;
  Pool pool_{threads_ - 1};
};

// One whole-number field of up to nine digits, a minus sign first where `signedField`; moves `p`
// past it. Written out per field, not as a loop over the fields: this runs for every event of a
// session or a macro, and the loop's bookkeeping cost as much as the digits.
inline bool PlainInteger(const char*& p, const char* end, bool signedField, std::int64_t& out) {
  const bool negative = signedField && p < end && *p == '-';
  if (negative) ++p;
  const char* const start = p;
  std::int64_t n = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10 && p - start < 10)
    n = n * 10 + (*p++ - '0');
  if (p == start || p - start > 9) return false;  // no digits, or long enough to overflow
  out = negative ? -n : n;
  return true;
}

inline bool Comma(const char*& p, const char* end) {
  if (p == end || *p != ',') return false;
  ++p;
  return true;
}

// The lines the program writes itself: eight fields of plain digits (a minus sign allowed
// where the field is signed, the time with its point) and nothing else. For these the general
// reading below gives the same answer, at several times the cost; a line in any other shape
// is left to it.
bool ParsePlainEventLine(std::string_view line, UnifiedEvent& out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  std::int64_t kind = 0, x = 0, y = 0, flags = 0, vk = 0, down = 0, wheel = 0;
  if (!PlainInteger(p, end, true, kind) || !Comma(p, end)) return false;
  // The time: digits, optionally a point and more digits, fifteen digits at most: the digits as
  // a whole number and the power of ten are both exact doubles, so their quotient is the
  // correctly rounded value, the same one the general reading finds.
  static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::int64_t digits = 0;
  int count = 0, decimals = 0;
  const char* const start = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10 && count <= 15)
    digits = digits * 10 + (*p++ - '0'), ++count;
  if (p == start) return false;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10 && count <= 15) {
      digits = digits * 10 + (*p++ - '0');
      ++count, ++decimals;
    }
    if (p == fraction) return false;
  }
  if (count > 15) return false;
  const double time = static_cast<double>(digits) / kTens[decimals];
  // Field 5 (flags) is unsigned.
  if (!Comma(p, end) || !PlainInteger(p, end, true, x) || !Comma(p, end) ||
      !PlainInteger(p, end, true, y) || !Comma(p, end) || !PlainInteger(p, end, false, flags) ||
      !Comma(p, end) || !PlainInteger(p, end, true, vk) || !Comma(p, end) ||
      !PlainInteger(p, end, true, down) || !Comma(p, end) || !PlainInteger(p, end, true, wheel) ||
      p != end) {
    return false;
  }
  // Every member is set, one by one: clearing the record first costs a string instruction
  // with a start-up longer than the rest of the line's work. A new member must be set here.
  static_assert(sizeof(UnifiedEvent) == 40);
  out.kind = static_cast<EventKind>(static_cast<std::uint32_t>(kind));
  out.time = time;
  out.x = static_cast<std::int32_t>(x);
  out.y = static_cast<std::int32_t>(y);
  out.mouseFlags = static_cast<std::uint32_t>(flags);
  out.vk = static_cast<std::uint32_t>(vk);
  out.down = down != 0 ? 1 : 0;
  out.wheelDelta = static_cast<std::int32_t>(wheel);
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
  // The live profile's options past field 20 stay as they are.
  if (dst.size() < 20) dst.resize(20);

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

namespace {

// The first '\n' in [p, end), or null.
inline const char* FindLineEnd(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

// An event line after the first two: the key event or tool switch it holds, if any. A tool
// switch starts or stops a tool when the macro plays, which a scan of the keys reports.
inline bool KeyOfLine(std::string_view line, UnifiedEvent& e) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return false;
  // A single digit other than 3 and 5 before the first comma is the kind of any line that
  // parses, whichever of the two readings takes it: neither.
  if (line.size() > 1 && line[1] == ',' && line[0] >= '0' && line[0] <= '9' && line[0] != '3' &&
      line[0] != '5')
    return false;
  return ParseEventLine(line, e) && (e.kind == EventKind::Key || e.kind == EventKind::ToolToggle);
}

// Hands `take` the key events of whole lines, in order.
template <typename Take>
void EachKeyOfLines(std::string_view lines, Take&& take) {
  const char* p = lines.data();
  const char* const end = p + lines.size();
  while (p < end) {
    const char* nl = FindLineEnd(p, end);
    const char* stop = nl ? nl : end;
    UnifiedEvent e;
    if (KeyOfLine(std::string_view(p, static_cast<std::size_t>(stop - p)), e)) take(e);
    p = nl ? nl + 1 : end;
  }
}

// The key events of whole lines, appended to `out` in order.
void KeysOfLines(std::string_view lines, std::vector<UnifiedEvent>& out) {
  EachKeyOfLines(lines, [&out](const UnifiedEvent& e) { out.push_back(e); });
}

// Below this many bytes of lines a piece is parsed on the calling thread alone: handing it out
// would cost more than it saves.
constexpr std::size_t kParallelBytes = 64 << 10;

}  // namespace

// The reader's helper threads. Each round, the calling thread cuts the lines into a few parts
// per thread at line ends and starts the helpers on them; it hands on the keys of the round
// before meanwhile, then takes parts itself until none is left, and waits for the helpers'.
// Whoever is free takes the next part, so a thread held up elsewhere delays no one.
class MacroKeyReader::Workers {
 public:
  explicit Workers(unsigned helpers) : parts_(2 * (helpers + 1)), keys_(parts_.size()) {
    try {
      for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { Run(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~Workers() { Stop(); }

  // Starts parsing `lines` (whole lines), which must stay as they are until Finish returns.
  void Start(std::string_view lines) {
    const std::size_t n = parts_.size();
    const char* p = lines.data();
    const char* const end = p + lines.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char* stop = end;
      if (i + 1 < n) {
        const char* target =
            p + std::min<std::size_t>(static_cast<std::size_t>(end - p), lines.size() / n);
        const char* nl = target < end ? FindLineEnd(target, end) : nullptr;
        stop = nl ? nl + 1 : end;
      }
      parts_[i] = std::string_view(p, static_cast<std::size_t>(stop - p));
      p = stop;
    }
    {
      std::lock_guard lock(mutex_);
      ++round_;
      next_ = 0;
      busy_ = threads_.size();
      failed_ = false;
    }
    wake_.notify_all();
  }

  // Takes parts until none is left, waits for the helpers, and swaps the round's keys, part by
  // part, into `keys`. False when a part ran out of memory.
  bool Finish(std::vector<std::vector<UnifiedEvent>>& keys) {
    TakeParts();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    keys.resize(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) keys[i].swap(keys_[i]);
    return !failed_;
  }

 private:
  void TakeParts() {
    for (;;) {
      std::size_t part;
      {
        std::lock_guard lock(mutex_);
        if (next_ == parts_.size()) return;
        part = next_++;
      }
      // Filled as a vector of this thread's own: the parts' vectors lie side by side, and
      // growing them in place would have the threads write to one cache line all the time.
      std::vector<UnifiedEvent> keys;
      {
        std::lock_guard lock(mutex_);
        keys.swap(keys_[part]);
      }
      keys.clear();
      bool ok = true;
      try {
        KeysOfLines(parts_[part], keys);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      std::lock_guard lock(mutex_);
      keys.swap(keys_[part]);
      if (!ok) failed_ = true;
    }
  }

  void Run() {
    platform::NameThisThread("pw-macro-read");
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
      }
      TakeParts();
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<std::string_view> parts_;  // written by the caller between rounds
  // Part i's filled by whichever thread takes it, swapped out by the caller between rounds;
  // the vectors themselves are swapped in and out under mutex_.
  std::vector<std::vector<UnifiedEvent>> keys_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a new round or the end
  std::condition_variable done_;  // every helper is through with the round
  std::uint64_t round_ = 0;       // guarded by mutex_
  std::size_t next_ = 0;          // the next part to take; guarded by mutex_
  std::size_t busy_ = 0;          // helpers still in the round; guarded by mutex_
  bool failed_ = false;           // guarded by mutex_
  bool quit_ = false;             // guarded by mutex_
};

MacroKeyReader::MacroKeyReader(MacroKeySink& sink, unsigned threads)
    : sink_(sink), threads_(threads == 0 ? 1 : threads) {}

MacroKeyReader::~MacroKeyReader() = default;

void MacroKeyReader::Flush() {
  for (std::vector<UnifiedEvent>& part : parsed_) {
    for (const UnifiedEvent& e : part) sink_.Take(e);
    part.clear();
  }
}

void MacroKeyReader::Line(std::string_view line) {
  ++count_;
  if (count_ == 1) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    named_ = !WithoutUtf8Bom(line).empty();
    return;
  }
  if (count_ == 2 && line.substr(0, 9) == "SETTINGS:") return;
  UnifiedEvent e;
  if (KeyOfLine(line, e)) {
    Flush();
    sink_.Take(e);
  }
}

void MacroKeyReader::Lines(std::string_view lines) {
  if (threads_ > 1 && lines.size() >= kParallelBytes && !workers_) {
    try {
      workers_ = std::make_unique<Workers>(threads_ - 1);
    } catch (const std::system_error&) {
      threads_ = 1;  // no threads to be had: the lines are read here alone
    }
  }
  if (workers_ && lines.size() >= kParallelBytes) {
    workers_->Start(lines);
    // The helpers read `lines` until Finish: whatever happens here, they are waited for.
    bool handed = true;
    try {
      Flush();
    } catch (...) {
      handed = false;
    }
    const bool parsed = workers_->Finish(parsed_);
    if (!handed || !parsed) throw std::bad_alloc();
    return;
  }
  Flush();
  EachKeyOfLines(lines, [this](const UnifiedEvent& e) { sink_.Take(e); });
}

bool MacroKeyReader::Feed(std::string_view piece) {
  if (tooLong_) return false;
  const char* p = piece.data();
  const char* const end = p + piece.size();
  // A line begun in an earlier piece, the first two lines, and any line of a text too long to
  // be sure no line in it passes the cap: one line at a time.
  while (p < end && (!carry_.empty() || count_ < 2 ||
                     static_cast<std::size_t>(end - p) > kMacroMaxLineBytes)) {
    const char* nl = FindLineEnd(p, end);
    // The same cap as ReadMacroFile's: a longer line (a file that is one endless line) is
    // refused before it can grow the memory further.
    if (carry_.size() + static_cast<std::size_t>((nl ? nl : end) - p) > kMacroMaxLineBytes) {
      tooLong_ = true;
      carry_.clear();
      return false;
    }
    if (!nl) {
      carry_.append(p, end);
      return true;
    }
    if (carry_.empty()) {
      Line(std::string_view(p, static_cast<std::size_t>(nl - p)));
    } else {
      carry_.append(p, nl);
      Line(carry_);
      carry_.clear();
    }
    p = nl + 1;
  }
  // Then every whole line left, at once; what follows the last line end waits for the next
  // piece. What is left is within the cap, so no line in it can pass it.
  const char* last = end;
  while (last > p && last[-1] != '\n') --last;
  if (last > p) {
    count_ += 1;  // past the first two lines; only that is counted from here on
    Lines(std::string_view(p, static_cast<std::size_t>(last - p)));
  }
  carry_.assign(last, end);
  return true;
}

std::string MacroKeyReader::Finish() {
  if (tooLong_) return kMacroOpenError;
  Flush();
  if (!carry_.empty()) {
    Line(carry_);
    carry_.clear();
  }
  return named_ ? std::string() : std::string(kMacroNameError);
}

std::string ReadMacroFileKeys(const std::string& path, MacroKeySink& sink, unsigned threads,
                              bool acceptPipes) {
  try {
    MacroKeyReader reader(sink, threads);
    // The same reading as a macro file's: the reader's own refusal is reported by Finish.
    const std::string error = ReadMacroBytes(
        path, acceptPipes, [&reader](std::string_view piece) { return reader.Feed(piece); });
    if (!error.empty()) return error;
    return reader.Finish();
  } catch (const std::bad_alloc&) {
    return kMacroOpenError;
  }
}

std::string ReadMacroKeys(std::string_view text, MacroKeySink& sink) {
  MacroKeyReader reader(sink);
  // Read as a file's text is: a UTF-16 text converted, a NUL in the name refused.
  MacroDecoder decoder;
  auto feed = [&reader](std::string_view piece) { return reader.Feed(piece); };
  decoder.Feed(text, feed);
  if (std::string error = decoder.Finish(feed); !error.empty()) return error;
  return reader.Finish();
}

std::string ReadMacroFile(const std::string& path, Profile& out) {
  const std::string live = BuildProfileSettings(engineState);
  return ReadFile(path, out, &live);
}

std::string ReadMacroFile(const std::string& path, Profile& out,
                          const std::string& liveProfileSettings) {
  return ReadFile(path, out, &liveProfileSettings);
}

std::string ReadMacroFile(const std::string& path, Profile& out, MacroLineFaults& faults) {
  const std::string live = BuildProfileSettings(engineState);
  return ReadFile(path, out, &live, &faults);
}

std::string MacroLineFaultsText(const MacroLineFaults& faults) {
  const bool one = faults.count == 1;
  return std::to_string(faults.count) + (one ? " line" : " lines") + " could not be read (" +
         (one ? "line " : "the first is line ") + std::to_string(faults.firstLine) + ") and " +
         (one ? "was" : "were") + " left out.";
}

std::string CountMacroFileEvents(const std::string& path, std::uint64_t& events,
                                 MacroLineFaults& faults, bool acceptPipes, unsigned threads) {
  events = 0;
  faults = {};
  std::string error;
  try {
    MacroEventCounter counter(faults, threads);
    error = ReadMacroBytes(path, acceptPipes,
                           [&counter](std::string_view piece) { return counter.Feed(piece); });
    if (error.empty()) error = counter.Finish(events);
  } catch (const std::bad_alloc&) {
    error = kMacroOpenError;
  } catch (const std::system_error&) {  // a helper thread could not start
    error = kMacroOpenError;
  }
  if (!error.empty()) {
    events = 0;
    faults = {};
  }
  return error;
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
