#include "persistence/event_line.h"

#include <charconv>

#include "text/number_text.h"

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
  // kind and vk are read back as int (a line with "-4" loads as 4294967292), so they are
  // written as int too; written unsigned, such an event would be dropped at the next load.
  integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(e.kind)));
  p = WriteG6(p, e.time);
  *p++ = ',';
  integer(e.x);
  integer(e.y);
  integer(e.mouseFlags);
  integer(static_cast<std::int32_t>(e.vk));
  *p++ = e.down ? '1' : '0';
  *p++ = ',';
  p = std::to_chars(p, p + kField, e.wheelDelta).ptr;
  out.append(buf, p);
}

}  // namespace pw
