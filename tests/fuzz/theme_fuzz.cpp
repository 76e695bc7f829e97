// The theme validator on any document, and the colour check on the same bytes.
#include "fuzz_support.h"
#include "theme/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = pw::fuzz::Text(data, size);
  pw::ThemeInfo info;
  std::string error;
  int pieces = -1;
  bool hasFont = false;
  const bool ok = pw::ValidateThemeText(text, info, &error, &pieces, &hasFont);
  if (ok) {
    PW_FUZZ_CHECK(error.empty());
    PW_FUZZ_CHECK(pieces >= 0);
    PW_FUZZ_CHECK(!info.name.empty() && info.name.size() <= 40);
    PW_FUZZ_CHECK(pw::IsThemeColour(info.bgMain) && pw::IsThemeColour(info.text));
  } else {
    PW_FUZZ_CHECK(!error.empty());
  }
  (void)pw::IsThemeColour(text.substr(0, 64));
  return 0;
}
