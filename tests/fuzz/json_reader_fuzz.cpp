// The small JSON reader. Input: a key on the first line, the document after it. Every key the
// reader lists is looked up as well, so lookups reach the members the document really has.
#include "fuzz_support.h"
#include "theme/json_reader.h"

namespace {

void LookUp(std::string_view text, std::string_view key) {
  const std::string value = pw::JsonValueLookup(text, key);
  std::string scratch;
  const std::string_view view = pw::JsonValueLookupView(text, key, scratch, 0);
  PW_FUZZ_CHECK(value == view);
  for (std::size_t occurrence = 1; occurrence < 3; ++occurrence) {
    std::string scratch2;
    (void)pw::JsonValueLookupView(text, key, scratch2, occurrence);
  }
  (void)pw::JsonStringField(text, key);
  (void)pw::JsonBoolField(text, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = pw::fuzz::Text(data, size);
  const std::string_view key = pw::fuzz::TakeLine(text);
  LookUp(text, key);
  const std::vector<std::string> keys = pw::JsonObjectKeys(text);
  for (std::size_t i = 0; i < keys.size() && i < 8; ++i) LookUp(text, keys[i]);
  return 0;
}
