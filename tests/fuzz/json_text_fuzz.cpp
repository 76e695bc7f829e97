// The page-traffic helpers. The first byte is the delimiter for SplitOn, the rest the text.
// What JsonQuote writes must read back unchanged through the JSON reader, except where the
// reader refuses a \u escape (a control character outside \b \f \n \r \t).
#include "text/json_text.h"
#include "fuzz_support.h"
#include "theme/json_reader.h"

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
  PW_FUZZ_CHECK(back == (plainEscapes ? std::string(text) : std::string()));
  return 0;
}
