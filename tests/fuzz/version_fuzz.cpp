// Version numbers: two texts, one per line; their order must be a strict one.
#include "fuzz_support.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = pw::fuzz::Text(data, size);
  const pw::VersionInfo a = pw::ParseVersion(std::string(pw::fuzz::TakeLine(rest)));
  const pw::VersionInfo b = pw::ParseVersion(std::string(rest));
  for (const pw::VersionInfo* v : {&a, &b}) {
    if (!v->valid) continue;
    PW_FUZZ_CHECK(v->major <= 99999 && v->minor <= 99999 && v->patch <= 99999);
    PW_FUZZ_CHECK(v->preNumber <= 99999);
    PW_FUZZ_CHECK(!pw::IsNewerVersion(*v, *v));
  }
  if (a.valid && b.valid) {
    PW_FUZZ_CHECK(!(pw::IsNewerVersion(a, b) && pw::IsNewerVersion(b, a)));
  }
  return 0;
}
