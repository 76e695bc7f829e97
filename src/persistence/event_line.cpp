#include "persistence/event_line.h"

#include <charconv>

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
  p = WriteG6(p, e.time);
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

}  // namespace pw
