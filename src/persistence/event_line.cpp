#include "persistence/event_line.h"

#include <charconv>
#include <cmath>

#include "engine/number_text.h"

namespace pw {

void AppendEventLine(std::string& out, const UnifiedEvent& e) {
  // Built in a local buffer and appended once: a save formats hundreds of thousands of these.
  // Any field fits in 24 characters ("-9223372036854775808", "-1.23457e+308").
  constexpr int kField = 24;
  char buf[8 * (kField + 1)];
  char* p = buf;
  auto integer = [&](std::int64_t v) {
    p = std::to_chars(p, p + kField, v).ptr;
    *p++ = ',';
  };
  integer(static_cast<std::uint32_t>(e.kind));
  p = std::to_chars(p, p + kField, e.time, std::chars_format::general, 6).ptr;
  *p++ = ',';
  integer(e.x);
  integer(e.y);
  integer(e.mouseFlags);
  integer(e.vk);
  *p++ = e.down ? '1' : '0';
  *p++ = ',';
  p = std::to_chars(p, p + kField, e.wheelDelta).ptr;
  out.append(buf, p);
}

std::optional<UnifiedEvent> ParseEventLine(std::string_view line) {
  // Eight fields cut at commas without building a vector: this runs once per recorded event.
  std::string_view field[8];
  std::size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    if (start > line.size()) return std::nullopt;
    std::size_t cut = line.find(',', start);
    if (cut == std::string_view::npos) cut = line.size();
    field[i] = line.substr(start, cut - start);
    start = cut + 1;
  }
  auto kind = ParseInt32(field[0]);
  auto time = ParseDouble(field[1]);
  auto x = ParseInt32(field[2]);
  auto y = ParseInt32(field[3]);
  auto flags = ParseUInt32(field[4]);
  auto vk = ParseUInt32(field[5]);
  auto down = ParseInt32(field[6]);
  auto wheel = ParseInt32(field[7]);
  if (!kind || !time || !x || !y || !flags || !vk || !down || !wheel) return std::nullopt;
  // A kind the player does not know, or a time that is not a number, can only come from a
  // damaged file; such a line is dropped like one that does not convert.
  if (*kind < 0 || *kind > static_cast<std::int32_t>(EventKind::ToolToggle)) return std::nullopt;
  if (!std::isfinite(*time)) return std::nullopt;
  UnifiedEvent e;
  e.kind = static_cast<EventKind>(*kind);
  e.time = *time;
  e.x = *x;
  e.y = *y;
  e.mouseFlags = *flags;
  e.vk = *vk;
  e.down = *down != 0 ? 1 : 0;
  e.wheelDelta = *wheel;
  return e;
}

}  // namespace pw
