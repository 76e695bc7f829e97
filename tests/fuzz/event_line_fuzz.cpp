// One event line, and the settings conversion of a macro file's settings line. Input: the
// event line, then optionally '\n', the session settings text, '\n', the live profile text.
#include <cmath>

#include "fuzz_support.h"
#include "persistence/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = pw::fuzz::Text(data, size);
  const std::string_view line = pw::fuzz::TakeLine(rest);

  pw::UnifiedEvent e;
  if (pw::ParseEventLine(line, e)) {
    PW_FUZZ_CHECK(e.down <= 1);
    PW_FUZZ_CHECK(std::isfinite(e.time));
  }

  const std::string_view session = pw::fuzz::TakeLine(rest);
  const std::string out = pw::MacroSettingsToProfileSettings(session, rest);
  (void)out;
  return 0;
}
