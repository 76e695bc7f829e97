// The download host policy and the URL splitter on the same text, and the hex decoder.
#include <cctype>

#include "build_config.h"
#include "fuzz_support.h"
#include "updater/updater.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(pw::fuzz::Text(data, size));
  const bool allowed = pw::IsAllowedDownloadUrl(url);
  const std::optional<pw::HttpsUrlParts> parts = pw::SplitHttpsUrl(url);
  if (parts) {
    PW_FUZZ_CHECK(parts->host.size() <= 255);
    PW_FUZZ_CHECK(!parts->path.empty() && parts->path[0] == '/');
    PW_FUZZ_CHECK(parts->path.find('#') == std::string::npos);
    PW_FUZZ_CHECK(parts->port >= 1 && parts->port <= 65535);
  }
  // What the policy lets through is fetched from exactly one of the two hosts, on 443. (A URL
  // with bytes no request line can carry is allowed by the policy but never fetched.)
  bool requestBytes = true;
  for (unsigned char c : url) requestBytes = requestBytes && c >= 0x21 && c <= 0x7E;
  if (allowed && requestBytes) PW_FUZZ_CHECK(parts.has_value());
  if (allowed && parts) {
    const std::string host = Lower(parts->host);
    PW_FUZZ_CHECK(host == pw::build::kWebHost || host == pw::build::kApiHost);
    PW_FUZZ_CHECK(parts->port == 443);
  }
  if (const auto bytes = pw::DecodeHex(url)) PW_FUZZ_CHECK(bytes->size() * 2 == url.size());
  return 0;
}
