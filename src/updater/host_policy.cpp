#include <string_view>

#include "build_config.h"
#include "updater/updater.h"

namespace pw {
namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool IsAllowedDownloadUrl(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (std::string_view(url).substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = std::string_view(url).substr(kScheme.size());
  // The whole authority is compared, so credentials, a port, a trailing dot or any extra label
  // make it differ from both hosts without special cases.
  const std::string authority = LowerAscii(rest.substr(0, rest.find_first_of("/?#")));
  if (authority.empty()) return false;
  return authority == LowerAscii(build::kWebHost) || authority == LowerAscii(build::kApiHost);
}

}  // namespace pw
