// The page-traffic helpers. The first byte is the delimiter for SplitOn, the rest the text.
// What JsonQuote writes must read back unchanged through the JSON reader when the text is
// well-formed UTF-8, except where the reader refuses a \u escape (a control character outside
// \b \f \n \r \t); ill-formed text reads back as well-formed UTF-8 holding U+FFFD.
#include "fuzz_support.h"
#include "text/json_text.h"
#include "theme/json_reader.h"

namespace {

// Written apart from the quoting code on purpose: a second, plain reading of well-formed UTF-8
// (shortest forms only, no surrogates, nothing above U+10FFFF).
bool WellFormedUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c == 0xE0) {
      n = 2;
      lo = 0xA0;
    } else if (c == 0xED) {
      n = 2;
      hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF)
      n = 2;
    else if (c == 0xF0) {
      n = 3;
      lo = 0x90;
    } else if (c == 0xF4) {
      n = 3;
      hi = 0x8F;
    } else if (c >= 0xF1 && c <= 0xF3)
      n = 3;
    else
      return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char delim = static_cast<char>(data[0]);
  const std::string_view text = pw::fuzz::Text(data + 1, size - 1);

  const std::string stripped = pw::StripJsonArray(text);
  PW_FUZZ_CHECK(stripped.find_first_of("[]\"") == std::string::npos);

  const std::vector<std::string> pieces = pw::SplitOn(text, delim);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined.push_back(delim);
    joined += pieces[i];
  }
  PW_FUZZ_CHECK(joined == text || joined + delim == text);

  const std::string quoted = pw::JsonQuote(text);
  PW_FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  bool plainEscapes = true;
  for (unsigned char c : text) {
    if (c < 32 && c != 8 && c != 9 && c != 10 && c != 12 && c != 13) plainEscapes = false;
  }
  const std::string back = pw::JsonValueLookup("{\"k\":" + quoted + "}", "k");
  if (!plainEscapes) {
    PW_FUZZ_CHECK(back.empty());
  } else if (WellFormedUtf8(text)) {
    PW_FUZZ_CHECK(back == text);
  } else {
    PW_FUZZ_CHECK(WellFormedUtf8(back) && back.find("\xEF\xBF\xBD") != std::string::npos);
  }
  return 0;
}
