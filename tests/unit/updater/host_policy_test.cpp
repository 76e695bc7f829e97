#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "build_config.h"
#include "updater/updater.h"

namespace pw {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(IsAllowedDownloadUrl, AllowsOnlyTheTwoHostsOverHttps) {
  const std::string web = build::kWebHost;
  const std::string api = build::kApiHost;
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://" + web + "/download/Pulsewright-Setup.exe", true},
      {"https://" + web + "/download/a.exe?x=1#frag", true},
      {"https://" + web + "?x=1", true},
      {"https://" + web + "#frag", true},
      {"https://" + web, true},
      {"https://" + api + "/download/Pulsewright-Setup.exe", true},
      {"https://" + Upper(web) + "/download/x.exe", true},
      // look-alikes and tricks
      {"https://" + web + ".evil.example/x.exe", false},
      {"https://evil" + web + "/x.exe", false},
      {"https://www." + web + "/x.exe", false},
      {"https://" + web + "@evil.example/x.exe", false},
      {"https://user:pass@" + web + "/x.exe", false},
      {"https://" + web + ":8443/x.exe", false},
      {"https://" + web + ":443/x.exe", false},
      {"https://" + web + "./x.exe", false},
      {"https://" + web + "%2f@evil.example/x.exe", false},
      {"https://" + web + "\\@evil.example/x.exe", false},
      {"https://evil.example/download/x.exe", false},
      {"https://" + std::string(build::kBetaHost) + "/update/x.exe", false},
      {"http://" + web + "/x.exe", false},
      {"HTTPS://" + web + "/x.exe", false},
      {"Https://" + web + "/x.exe", false},
      {"https:/" + web + "/x.exe", false},
      {" https://" + web + "/x.exe", false},
      {"ftp://" + web + "/x.exe", false},
      {"https://", false},
      {"https:///x.exe", false},
      {"", false},
      {web + "/x.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAllowedDownloadUrl(c.url), c.allowed) << c.url;
}

TEST(SplitHttpsUrl, GivesHostPathAndPort) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
    int port;
  };
  const Case cases[] = {
      {"https://pulsewright.example/update/linux-free.json", "pulsewright.example",
       "/update/linux-free.json", 443},
      {"https://pulsewright.example", "pulsewright.example", "/", 443},
      {"https://pulsewright.example:8443/a", "pulsewright.example", "/a", 8443},
      {"https://pulsewright.example/a?b=1#c", "pulsewright.example", "/a?b=1", 443},
      {"https://pulsewright.example?b=1", "pulsewright.example", "/?b=1", 443},
      {"https://pulsewright.example#c", "pulsewright.example", "/", 443},
      {"https://user:pw@pulsewright.example/a", "pulsewright.example", "/a", 443},
      {"HTTPS://pulsewright.example/a", "pulsewright.example", "/a", 443},
      {"https://[::1]:4443/a", "[::1]", "/a", 4443},
      {"https://127.0.0.1/a", "127.0.0.1", "/a", 443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = SplitHttpsUrl(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->port, c.port);
  }
}

TEST(SplitHttpsUrl, RefusesOtherSchemesAndMalformedUrls) {
  const std::string longHost(256, 'a');
  const std::string longPath(4096, 'a');
  const std::string cases[] = {
      "http://pulsewright.example/a",
      "ftp://pulsewright.example/a",
      "pulsewright.example/a",
      "https://",
      "https:///a",
      "https://:443/a",
      "https://pulsewright.example:0/a",
      "https://pulsewright.example:65536/a",
      "https://pulsewright.example:44x/a",
      "https://pulsewright.example:123456/a",
      "https://pulse wright.example/a",
      "https://pulsewright.example/a b",
      "https://pulsewright.example/a\r\nX: y",
      "https://[::1/a",
      "https://[zz]/a",
      "https://" + longHost + "/a",
      "https://h.example/" + longPath,
      "https://exa\xc3\xa9mple/a",
  };
  for (const std::string& url : cases) EXPECT_FALSE(SplitHttpsUrl(url).has_value()) << url;
  // The longest accepted pieces still pass.
  EXPECT_TRUE(SplitHttpsUrl("https://" + std::string(255, 'a') + "/").has_value());
  EXPECT_TRUE(SplitHttpsUrl("https://h.example/" + std::string(4094, 'a')).has_value());
}

}  // namespace
}  // namespace pw
