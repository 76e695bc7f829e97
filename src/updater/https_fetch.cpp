#include <string_view>

#include "platform/https.h"
#include "updater/updater.h"

namespace pw {
namespace {

constexpr size_t kMaxHostChars = 255;
constexpr size_t kMaxPathChars = 4095;

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}
bool IsIpv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Collects the body of one small response, refusing it as soon as it would grow past the cap.
class SmallTextReceiver final : public platform::HttpsReceiver {
 public:
  bool OnResponse(int status, std::uint64_t) override { return status == 200; }
  bool OnBody(const char* data, std::size_t size) override {
    if (size > kManifestMaxBytes - text.size()) return false;
    text.append(data, size);
    return true;
  }
  std::string text;
};

}  // namespace

std::optional<HttpsUrlParts> SplitHttpsUrl(const std::string& url) {
  // Only bytes that can stand in a request line; anything else is not a URL we can send.
  for (unsigned char c : url) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  constexpr std::string_view kScheme = "https://";
  if (!StartsWithNoCase(url, kScheme)) return std::nullopt;
  const std::string_view rest = std::string_view(url).substr(kScheme.size());
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view tail =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  HttpsUrlParts parts;
  std::string_view host;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    for (char c : authority.substr(1, close - 1)) {
      if (!IsIpv6Char(c)) return std::nullopt;
    }
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    for (char c : host) {
      if (!IsHostChar(c)) return std::nullopt;
    }
  }
  if (host.empty() || host.size() > kMaxHostChars) return std::nullopt;
  if (!portText.empty()) {
    if (portText.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    parts.port = port;
  }
  // The fragment stays with the client; the query goes with the path.
  std::string_view path = tail.substr(0, tail.find('#'));
  parts.path =
      path.empty() ? "/" : (path.front() == '?' ? "/" + std::string(path) : std::string(path));
  if (parts.path.size() > kMaxPathChars) return std::nullopt;
  parts.host = std::string(host);
  return parts;
}

platform::HttpsOutcome UpdateHttpsGet(const std::string& url, platform::HttpsReceiver& receiver,
                                      const std::function<bool()>& keepGoing, int totalTimeoutMs) {
  const auto parts = SplitHttpsUrl(url);
  if (!parts) return platform::HttpsOutcome::Failed;
  platform::HttpsSettings settings;
  settings.userAgent = kUpdateUserAgent;
  settings.timeoutMs = kUpdateNetworkTimeoutMs;
  settings.minBytesPerSecond = kUpdateMinBytesPerSecond;
  settings.totalTimeoutMs = totalTimeoutMs;
  settings.keepGoing = keepGoing;
  return platform::HttpsGet(parts->host, parts->port, parts->path, settings, receiver);
}

bool HttpGetSmallText(const std::string& url, std::string& text,
                      const std::function<bool()>& keepGoing) {
  text.clear();
  SmallTextReceiver receiver;
  const auto outcome = UpdateHttpsGet(url, receiver, keepGoing, kManifestTotalTimeoutMs);
  if (outcome != platform::HttpsOutcome::Completed || receiver.text.empty()) return false;
  text = std::move(receiver.text);
  return true;
}

}  // namespace pw
