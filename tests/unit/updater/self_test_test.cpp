#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "build_config.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace pw {
namespace {

const std::string kFixtureVectors =
    std::string(PW_SOURCE_DIR) + "/tests/fixtures/update/vectors.jsonl";

std::string HostLines() {
  const std::string web = build::kWebHost;
  const std::string api = build::kApiHost;
  return "PASS host: " + web + " allowed\n" + "PASS host: " + api + " allowed\n" +
         "PASS host: look-alike subdomain rejected\n"
         "PASS host: userinfo trick rejected\n"
         "PASS host: explicit port rejected\n"
         "PASS host: other site rejected\n"
         "PASS host: plain http rejected\n"
         "PASS host: tester site rejected (release and testing builds)\n";
}
const std::string kKeyPass = "PASS test key loads as a valid P-256 public key\n";
const std::string kKeyFail = "FAIL test key loads as a valid P-256 public key\n";
const std::string kSkipped = "FAIL case before a valid key line - skipped\n";
const std::string kNoCases = "FAIL no cases found in vectors file\n";

class SelfTest : public ::testing::Test {
 protected:
  std::string KeyLine(const std::string& hex = test::TestPublicKeyHex()) {
    return "{\"line\":\"key\",\"hex\":\"" + hex + "\"}";
  }
  // A case line; `expect` is "true", "false" or "" (left out).
  std::string CaseLine(const std::string& name, const std::string& expect,
                       const std::string& version, bool signedOk = true,
                       const std::string& url = "") {
    const test::SignedManifest m = test::MakeSignedManifest(
        signer, version,
        url.empty() ? "https://" + std::string(build::kWebHost) + "/download/a.exe" : url);
    std::string line = "{\"line\":\"case\"";
    if (!name.empty()) line += ",\"name\":\"" + name + "\"";
    if (!expect.empty()) line += ",\"expect\":" + expect;
    line += ",\"expectedTier\":\"" + std::string(build::kTier) + "\",\"ownVersion\":\"1.0.1\"";
    line += ",\"tier\":\"" + m.tier + "\",\"version\":\"" + m.version + "\",\"url\":\"" + m.url +
            "\",\"sha256\":\"" + m.sha256 + "\",\"sig\":\"" +
            (signedOk ? m.sig : std::string(128, '1')) + "\"}";
    return line;
  }
  bool Run(const std::vector<std::string>& lines, std::string& report) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    const std::string path = dir.path() + "/vectors.jsonl";
    test::WriteFile(path, text);
    return RunUpdateSelfTest(path, report);
  }
  test::TempDir dir;
  test::TestSigner signer;
};

TEST_F(SelfTest, MissingFileIsTheOnlyLine) {
  std::string report;
  const std::string path = dir.path() + "/nope.jsonl";
  EXPECT_FALSE(RunUpdateSelfTest(path, report));
  EXPECT_EQ(report, "FAIL could not open vectors file: " + path + "\n");
}

TEST_F(SelfTest, EmptyFileRunsTheHostCasesAndFails) {
  std::string report;
  EXPECT_FALSE(Run({}, report));
  EXPECT_EQ(report, HostLines() + kNoCases);
}

TEST_F(SelfTest, AllMatchingCasesPass) {
  std::string report;
  EXPECT_TRUE(Run({KeyLine(), "", CaseLine("newer", "true", "1.0.2"),
                   "{\"line\":\"note\",\"expect\":true}", "{\"no\":\"kind\"}",
                   CaseLine("same version", "false", "1.0.1"), CaseLine("", "false", "1.0.0")},
                  report));
  EXPECT_EQ(report, kKeyPass + "PASS newer\nPASS same version\nPASS case 3\n" + HostLines());
}

TEST_F(SelfTest, CasesBeforeTheKeyAreSkippedAndNotCounted) {
  std::string report;
  EXPECT_FALSE(
      Run({CaseLine("a", "true", "1.0.2"), CaseLine("b", "true", "1.0.2"), KeyLine()}, report));
  EXPECT_EQ(report, kSkipped + kSkipped + kKeyPass + HostLines() + kNoCases);
  // Numbering starts with the first evaluated case.
  EXPECT_FALSE(
      Run({CaseLine("", "true", "1.0.2"), KeyLine(), CaseLine("", "true", "1.0.2")}, report));
  EXPECT_EQ(report, kSkipped + kKeyPass + "PASS case 1\n" + HostLines());
}

TEST_F(SelfTest, BadKeyLinesFailAndDropTheKey) {
  const std::string good = test::TestPublicKeyHex();
  const std::string bad[] = {
      "45435332" + good.substr(8),                                     // wrong magic
      good.substr(1),                                                  // odd length
      good.substr(0, 142) + "zz",                                      // bad digits
      good.substr(0, 142) + (good.substr(142) == "00" ? "01" : "00"),  // off the curve
      good.substr(0, 142),                                             // one byte short
      "",
  };
  for (const std::string& hex : bad) {
    SCOPED_TRACE(hex);
    std::string report;
    EXPECT_FALSE(Run({KeyLine(), KeyLine(hex), CaseLine("c", "true", "1.0.2")}, report));
    EXPECT_EQ(report, kKeyPass + kKeyFail + kSkipped + HostLines() + kNoCases);
  }
  // A later good key line loads again.
  std::string report;
  EXPECT_FALSE(Run({KeyLine("00"), KeyLine(), CaseLine("c", "true", "1.0.2")}, report));
  EXPECT_EQ(report, kKeyFail + kKeyPass + "PASS c\n" + HostLines());
}

TEST_F(SelfTest, MissingExpectMeansFalse) {
  std::string report;
  EXPECT_TRUE(Run({KeyLine(), CaseLine("unsigned", "", "1.0.2", false)}, report));
  EXPECT_EQ(report, kKeyPass + "PASS unsigned\n" + HostLines());
  EXPECT_FALSE(Run({KeyLine(), CaseLine("good", "", "1.0.2")}, report));
  EXPECT_EQ(report, kKeyPass + "FAIL good\n" + HostLines());
}

TEST_F(SelfTest, WrongExpectationFails) {
  std::string report;
  EXPECT_FALSE(Run({KeyLine(), CaseLine("good", "false", "1.0.2"),
                    CaseLine("bad", "true", "1.0.2", false), CaseLine("fine", "true", "1.0.2")},
                   report));
  EXPECT_EQ(report, kKeyPass + "FAIL good\nFAIL bad\nPASS fine\n" + HostLines());
}

TEST_F(SelfTest, QuoteInAValueBreaksTheManifest) {
  // The escaped quote decodes into the url, goes into the manifest unescaped, and cuts the url
  // short there: the signature no longer matches, even though it was made for the whole url.
  const std::string url = "https://" + std::string(build::kWebHost) + "/a\\\"b.exe";
  const test::SignedManifest m = test::MakeSignedManifest(
      signer, "1.0.2", "https://" + std::string(build::kWebHost) + "/a\"b.exe");
  const std::string line =
      "{\"line\":\"case\",\"name\":\"quoted\",\"expect\":false,\"expectedTier\":\"" +
      std::string(build::kTier) + "\",\"ownVersion\":\"1.0.1\",\"tier\":\"" + m.tier +
      "\",\"version\":\"1.0.2\",\"url\":\"" + url + "\",\"sha256\":\"" + m.sha256 +
      "\",\"sig\":\"" + m.sig + "\"}";
  std::string report;
  EXPECT_TRUE(Run({KeyLine(), line}, report));
  EXPECT_EQ(report, kKeyPass + "PASS quoted\n" + HostLines());
}

TEST_F(SelfTest, CrlfLinesReadLikeLf) {
  const std::string path = dir.path() + "/crlf.jsonl";
  test::WriteFile(path, KeyLine() + "\r\n\r\n" + CaseLine("a", "true", "1.0.2") + "\r\n");
  std::string report;
  EXPECT_TRUE(RunUpdateSelfTest(path, report));
  EXPECT_EQ(report, kKeyPass + "PASS a\n" + HostLines());
}

// The program's own self-test mode, run as a separate process.
int RunProgram(const std::string& vectors, std::string& out) {
  return test::RunCapture({PW_EXECUTABLE, "--selftest-update=" + vectors}, &out);
}

TEST(SelfTestMode, FixtureVectorsAllPass) {
  std::string out;
  EXPECT_EQ(RunProgram(kFixtureVectors, out), 0) << out;
  const std::string vectors = test::ReadFile(kFixtureVectors);
  size_t cases = 0;
  for (size_t at = 0; (at = vectors.find("\"line\":\"case\"", at)) != std::string::npos; ++at) {
    ++cases;
  }
  ASSERT_GT(cases, 10u);
  size_t passLines = 0;
  for (size_t at = 0; (at = out.find("PASS ", at)) != std::string::npos; ++at) ++passLines;
  EXPECT_EQ(passLines, 1 + cases + 8) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("PASS good manifest offers the update\n"), std::string::npos);
  const std::string summary = "SELFTEST-UPDATE: ALL PASS\n";
  ASSERT_GE(out.size(), summary.size());
  EXPECT_EQ(out.substr(out.size() - summary.size()), summary);
}

TEST(SelfTestMode, WrongExpectationExitsWithOne) {
  test::TempDir dir;
  std::string vectors = test::ReadFile(kFixtureVectors);
  const std::string from = "\"name\":\"good manifest offers the update\",\"expect\":true";
  const size_t at = vectors.find(from);
  ASSERT_NE(at, std::string::npos);
  vectors.replace(at, from.size(), "\"name\":\"good manifest offers the update\",\"expect\":false");
  const std::string path = dir.path() + "/wrong.jsonl";
  test::WriteFile(path, vectors);

  std::string out;
  EXPECT_EQ(RunProgram(path, out), 1) << out;
  EXPECT_NE(out.find("FAIL good manifest offers the update\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PASS upper-case hex signature accepted\n"), std::string::npos) << out;
  const std::string summary = "SELFTEST-UPDATE: FAILURES ABOVE\n";
  ASSERT_GE(out.size(), summary.size());
  EXPECT_EQ(out.substr(out.size() - summary.size()), summary);
}

TEST(SelfTestMode, MissingVectorsFileExitsWithOne) {
  std::string out;
  EXPECT_EQ(RunProgram("/nonexistent/vectors.jsonl", out), 1);
  EXPECT_EQ(out,
            "FAIL could not open vectors file: /nonexistent/vectors.jsonl\n"
            "SELFTEST-UPDATE: FAILURES ABOVE\n");
}

// A sanitizer build reserves more address space than any limit would allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What is not a regular file of bounded size is refused at once: a FIFO would hold the program
// up for a writer, /dev/zero would be read without end. (Should that ever break, the address
// space limit keeps the endless read from taking the machine's memory with it.)
TEST(SelfTestMode, RefusesWhatIsNotABoundedRegularFile) {
  test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.path() + "/big.jsonl";
  test::WriteFile(big, "");
  std::filesystem::resize_file(big, kSelfTestVectorsMaxBytes + 1);
  const struct {
    std::string path, line;
  } cases[] = {
      {"/dev/zero", "FAIL could not open vectors file: /dev/zero\n"},
      {fifo, "FAIL could not open vectors file: " + fifo + "\n"},
      {dir.path(), "FAIL could not open vectors file: " + dir.path() + "\n"},
      {big, "FAIL vectors file is larger than " + std::to_string(kSelfTestVectorsMaxBytes) +
                " bytes: " + big + "\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    const int code = test::RunCapture(
        {"/bin/sh", "-c",
         std::string(kSanitized ? "" : "ulimit -v 4000000 && ") + "exec \"$0\" \"$1\"",
         PW_EXECUTABLE, "--selftest-update=" + c.path},
        &out, {}, 10000);
    EXPECT_EQ(code, 1) << c.path;
    EXPECT_EQ(out, c.line + "SELFTEST-UPDATE: FAILURES ABOVE\n") << c.path;
  }
}

}  // namespace
}  // namespace pw
