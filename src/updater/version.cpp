#include <string_view>

#include "updater/updater.h"

namespace pw {
namespace {

// 1 to 5 ASCII digits; leading zeros allowed.
bool ParseNumber(std::string_view digits, std::uint32_t& value) {
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  value = v;
  return true;
}

}  // namespace

VersionInfo ParseVersion(const std::string& text) {
  VersionInfo v;
  if (text.empty()) return v;
  const std::string_view t(text);
  const size_t dot1 = t.find('.');
  if (dot1 == std::string_view::npos || dot1 + 1 >= t.size()) return v;
  const size_t dot2 = t.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return v;
  const size_t dash = t.find('-', dot2 + 1);
  const size_t patchEnd = dash == std::string_view::npos ? t.size() : dash;

  VersionInfo parsed;
  if (!ParseNumber(t.substr(0, dot1), parsed.major) ||
      !ParseNumber(t.substr(dot1 + 1, dot2 - dot1 - 1), parsed.minor) ||
      !ParseNumber(t.substr(dot2 + 1, patchEnd - dot2 - 1), parsed.patch)) {
    return v;
  }
  if (dash != std::string_view::npos) {
    const std::string_view suffix = t.substr(dash + 1);
    constexpr std::string_view kTag = "beta.";
    if (suffix.substr(0, kTag.size()) != kTag) return v;
    if (!ParseNumber(suffix.substr(kTag.size()), parsed.preNumber)) return v;
    parsed.isPreRelease = true;
  }
  parsed.valid = true;
  return parsed;
}

bool IsNewerVersion(const VersionInfo& candidate, const VersionInfo& current) {
  if (candidate.major != current.major) return candidate.major > current.major;
  if (candidate.minor != current.minor) return candidate.minor > current.minor;
  if (candidate.patch != current.patch) return candidate.patch > current.patch;
  if (candidate.isPreRelease && current.isPreRelease) {
    return candidate.preNumber > current.preNumber;
  }
  return !candidate.isPreRelease && current.isPreRelease;
}

}  // namespace pw
