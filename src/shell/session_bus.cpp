#include "shell/session_bus.h"

#include <string_view>

namespace pw {

bool SessionBusMissing(const std::optional<std::string>& address,
                       bool (*socketExists)(const std::string& path)) {
  if (!address || address->empty() || address->rfind("disabled:", 0) == 0) return true;
  // Several addresses are tried in turn, separated by ";"; one reachable one is enough.
  std::string_view rest = *address;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(';');
    const std::string_view one = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (one.empty()) continue;
    static constexpr std::string_view kUnixPath = "unix:path=";
    if (one.rfind(kUnixPath, 0) != 0) return false;
    std::string path(one.substr(kUnixPath.size()));
    path = path.substr(0, path.find(','));  // further key=value pairs
    if (socketExists(path)) return false;
  }
  return true;
}

}  // namespace pw
