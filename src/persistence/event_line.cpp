#include "persistence/event_line.h"

#include <cmath>

#include "engine/number_text.h"

namespace pw {

void AppendEventLine(std::string& out, const UnifiedEvent& e) {
  AppendInt(out, static_cast<std::uint32_t>(e.kind));
  out.push_back(',');
  AppendG6(out, e.time);
  out.push_back(',');
  AppendInt(out, e.x);
  out.push_back(',');
  AppendInt(out, e.y);
  out.push_back(',');
  AppendInt(out, e.mouseFlags);
  out.push_back(',');
  AppendInt(out, e.vk);
  out.push_back(',');
  out.push_back(e.down ? '1' : '0');
  out.push_back(',');
  AppendInt(out, e.wheelDelta);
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
