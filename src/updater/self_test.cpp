#include <string_view>

#include "build_config.h"
#include "platform/files.h"
#include "platform/update_files.h"
#include "text/fields.h"
#include "theme/json_reader.h"
#include "updater/updater.h"

namespace pw {
namespace {

struct HostCase {
  std::string url;
  bool allowed;
  std::string label;
};

std::vector<HostCase> BuiltInHostCases() {
  const std::string web = build::kWebHost;
  const std::string api = build::kApiHost;
  return {
      {"https://" + web + "/download/Pulsewright-Setup.exe", true, "host: " + web + " allowed"},
      {"https://" + api + "/download/Pulsewright-Setup.exe", true, "host: " + api + " allowed"},
      {"https://" + web + ".evil.example/x.exe", false, "host: look-alike subdomain rejected"},
      {"https://" + web + "@evil.example/x.exe", false, "host: userinfo trick rejected"},
      {"https://" + web + ":8443/x.exe", false, "host: explicit port rejected"},
      {"https://evil.example/download/Pulsewright-Setup.exe", false, "host: other site rejected"},
      {"http://" + web + "/x.exe", false, "host: plain http rejected"},
      {"https://" + std::string(build::kBetaHost) + "/update/x.exe", false,
       "host: tester site rejected (release and testing builds)"},
  };
}

// The case's fields go in unchanged, nothing escaped: a quote in a value breaks the manifest,
// which is what such a case is meant to show.
std::string AssembleManifest(const std::string& line) {
  std::string text = "{";
  const char* keys[] = {"tier", "version", "url", "sha256", "sig"};
  for (const char* key : keys) {
    if (text.size() > 1) text += ",";
    text += std::string("\"") + key + "\":\"" + JsonStringField(line, key) + "\"";
  }
  return text + "}";
}

}  // namespace

bool RunUpdateSelfTest(const std::string& path, std::string& report) {
  report.clear();
  // Only a regular file of bounded size: a FIFO would hold the test up and a device such as
  // /dev/zero would never end.
  const platform::FileText file = platform::ReadFileText(path, kSelfTestVectorsMaxBytes);
  if (!file.ok()) {
    report = file.error == platform::FileReadError::TooLarge
                 ? "FAIL vectors file is larger than " + std::to_string(kSelfTestVectorsMaxBytes) +
                       " bytes: " + path + "\n"
                 : "FAIL could not open vectors file: " + path + "\n";
    return false;
  }
  return RunUpdateSelfTestText(file.text, report);
}

bool RunUpdateSelfTestText(std::string_view text, std::string& report) {
  report.clear();
  std::string_view rest = WithoutUtf8Bom(text);

  bool allPassed = true;
  int caseCount = 0;
  std::unique_ptr<platform::P256PublicKey> testKey;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written with CRLF
    if (line.empty()) continue;
    const std::string kind = JsonStringField(line, "line");
    if (kind == "key") {
      // A failed key line also drops any key loaded before it.
      testKey.reset();
      const auto blob = DecodeHex(JsonStringField(line, "hex"));
      if (blob) testKey = ImportEcs1PublicKey(*blob);
      report += testKey ? "PASS " : "FAIL ";
      report += "test key loads as a valid P-256 public key\n";
      if (!testKey) allPassed = false;
    } else if (kind == "case") {
      if (!testKey) {
        report += "FAIL case before a valid key line - skipped\n";
        allPassed = false;
        continue;
      }
      ++caseCount;
      const bool expect = JsonBoolField(line, "expect");
      const platform::P256PublicKey* key = testKey.get();
      const SignatureCheck check = [key](const std::string& message, const std::string& sig) {
        return VerifyManifestSignature(key, message, sig);
      };
      UpdateManifestInfo info;
      const bool verdict =
          EvaluateManifest(check, AssembleManifest(line), JsonStringField(line, "expectedTier"),
                           JsonStringField(line, "ownVersion"), info);
      std::string label = JsonStringField(line, "name");
      if (label.empty()) label = "case " + std::to_string(caseCount);
      report += (verdict == expect ? "PASS " : "FAIL ") + label + "\n";
      if (verdict != expect) allPassed = false;
    }
  }

  bool hostsPassed = true;
  for (const HostCase& c : BuiltInHostCases()) {
    const bool ok = IsAllowedDownloadUrl(c.url) == c.allowed;
    report += (ok ? "PASS " : "FAIL ") + c.label + "\n";
    if (!ok) hostsPassed = false;
  }
  testKey.reset();

  if (caseCount == 0) {
    report += "FAIL no cases found in vectors file\n";
    return false;
  }
  return allPassed && hostsPassed;
}

}  // namespace pw
