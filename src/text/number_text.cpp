#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace pw {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipBlanks(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  return t.substr(i);
}

// Sign and digits after the leading blanks; the magnitude as a 64-bit value with overflow
// reported, so every integer width shares one reader.
struct Digits {
  bool negative = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
  std::size_t end = 0;  // offset just after the last digit in the original text
};

std::optional<Digits> ReadDigits(std::string_view text) {
  std::string_view t = SkipBlanks(text);
  std::size_t offset = text.size() - t.size();
  Digits d;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    d.negative = t[i] == '-';
    ++i;
  }
  const std::size_t first = i;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(t[i] - '0');
    if (d.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      d.overflow = true;
    else
      d.magnitude = d.magnitude * 10 + digit;
  }
  if (i == first) return std::nullopt;
  d.end = offset + i;
  return d;
}

template <typename T>
std::optional<T> SignedInRange(const Digits& d) {
  if (d.overflow) return std::nullopt;
  using Limits = std::numeric_limits<T>;
  const std::uint64_t maxPositive = static_cast<std::uint64_t>(Limits::max());
  const std::uint64_t maxNegative = maxPositive + 1;
  if (d.negative) {
    if (d.magnitude > maxNegative) return std::nullopt;
    if (d.magnitude == maxNegative) return Limits::min();
    return static_cast<T>(-static_cast<std::int64_t>(d.magnitude));
  }
  if (d.magnitude > maxPositive) return std::nullopt;
  return static_cast<T>(d.magnitude);
}

template <typename F>
std::optional<F> ReadFloating(std::string_view text) {
  std::string_view t = SkipBlanks(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
    // from_chars takes no sign of its own; a second one is not a number.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) return std::nullopt;
  }
  F value{};
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  auto d = ReadDigits(text);
  if (!d) return std::nullopt;
  return SignedInRange<std::int32_t>(*d);
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  auto d = ReadDigits(text);
  if (!d) return std::nullopt;
  return SignedInRange<std::int64_t>(*d);
}

std::optional<std::uint32_t> ParseUInt32(std::string_view text) {
  auto d = ReadDigits(text);
  if (!d || d->overflow || d->magnitude > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  const auto v = static_cast<std::uint32_t>(d->magnitude);
  return d->negative ? static_cast<std::uint32_t>(0u - v) : v;
}

std::optional<double> ParseDouble(std::string_view text) { return ReadFloating<double>(text); }
std::optional<float> ParseFloat(std::string_view text) { return ReadFloating<float>(text); }

std::optional<std::int32_t> ParseExactInt32(std::string_view text) {
  if (text.empty() || IsBlank(text.front())) return std::nullopt;
  auto d = ReadDigits(text);
  if (!d || d->end != text.size()) return std::nullopt;
  return SignedInRange<std::int32_t>(*d);
}

char* WriteG6(char* out, double value) {
  // Fast path for the fixed-notation range (decimal exponent -4 to 5), which holds every event
  // time below 11 days: six digits from one scaled multiply. The scaled value is within 1e-10
  // of exact, so a digit is only in doubt when it sits on a rounding tie; those, and every other
  // range, go to to_chars, which rounds the exact binary value.
  const double a = value < 0 ? -value : value;
  if (a >= 1e-4 && a < 999999.5) {
    static constexpr double kPow[] = {1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3, 1e4, 1e5};
    static constexpr double kScale[] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1};
    int e = -4;  // a in [10^e, 10^(e+1))
    while (e < 5 && a >= kPow[e + 4]) ++e;
    const double scaled = a * kScale[e + 4];
    const double whole = std::floor(scaled);
    const double frac = scaled - whole;
    auto d = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
    if (std::fabs(frac - 0.5) > 1e-6 && d >= 100000 && d <= 1000000) {
      if (d == 1000000) {
        d = 100000;
        ++e;
      }
      if (e <= 5) {
        char digits[6];
        for (int i = 5; i >= 0; --i) {
          digits[i] = static_cast<char>('0' + d % 10);
          d /= 10;
        }
        int last = 5;  // the last significant digit kept: trailing zeros go
        while (last > 0 && digits[last] == '0') --last;
        if (value < 0) *out++ = '-';
        if (e >= 0) {
          for (int i = 0; i <= e; ++i) *out++ = digits[i];
          if (last > e) {
            *out++ = '.';
            for (int i = e + 1; i <= last; ++i) *out++ = digits[i];
          }
        } else {
          *out++ = '0';
          *out++ = '.';
          for (int i = -1; i > e; --i) *out++ = '0';
          for (int i = 0; i <= last; ++i) *out++ = digits[i];
        }
        return out;
      }
    }
  }
  return std::to_chars(out, out + kG6MaxChars, value, std::chars_format::general, 6).ptr;
}

void AppendG6(std::string& out, double value) {
  char buf[kG6MaxChars];
  out.append(buf, WriteG6(buf, value));
}

void AppendInt(std::string& out, std::int64_t value) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return;
  out.append(buf, ptr);
}

}  // namespace pw
