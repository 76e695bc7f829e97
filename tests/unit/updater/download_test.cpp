// Installer download and digest check against a real HTTPS server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "build_config.h"
#include "fake_platform.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
namespace m = update_messages;
using test::HttpResponse;
using test::ServerMode;
using test::TestHttpsServer;

const std::string kWeb = build::kWebHost;
const std::string kUrl = "https://" + kWeb + "/download/setup.bin";

struct Report {
  std::uint64_t done, total;
  bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Report& r) {
  return o << "(" << r.done << "," << r.total << ")";
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki.ok);
    server = std::make_unique<TestHttpsServer>(ServerMode::Https, pki);
    ASSERT_TRUE(server->ok());
    test::UseLoopbackServer(server->port(), pki.caPem);
    setenv("TMPDIR", temp.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  UpdateManifestInfo Info(const std::string& sha256, const std::string& url = kUrl) {
    return UpdateManifestInfo{build::kTier, "1.0.2", url, sha256, ""};
  }
  // Names left in the temporary folder.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path())) names.push_back(e.path().string());
    return names;
  }

  test::TestPki pki;
  test::TempDir temp;
  std::unique_ptr<TestHttpsServer> server;
};

TEST_F(DownloadTest, VerifiedInstallerLandsInAPrivateFolderOfItsOwn) {
  constexpr std::uint64_t kSize = 3 * 65536 + 123;
  server->RouteGenerated("/download/setup.bin", kSize);
  std::vector<Report> reports;
  auto progress = [&](std::uint64_t d, std::uint64_t t) {
    reports.push_back({d, t});
    return true;
  };

  std::string first, second;
  ASSERT_EQ(DownloadVerifiedInstaller(Info(test::GeneratedSha256(kSize)), progress, first), "");
  // The digest in capitals matches as well.
  std::string upper = test::GeneratedSha256(kSize);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(DownloadVerifiedInstaller(Info(upper), nullptr, second), "");

  for (const std::string& path : {first, second}) {
    const fs::path file(path);
    EXPECT_EQ(file.filename(), "installer.exe");
    const std::string folder = file.parent_path().filename().string();
    ASSERT_EQ(folder.size(), 19u + 32u) << folder;
    EXPECT_EQ(folder.rfind("Pulsewright-update-", 0), 0u);
    EXPECT_EQ(folder.find_first_not_of("0123456789abcdef", 19), std::string::npos) << folder;
    EXPECT_EQ(file.parent_path().parent_path(), fs::path(temp.path()));
    struct stat st {};
    ASSERT_EQ(lstat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kSize);
    EXPECT_EQ(FileSha256Hex(path), test::GeneratedSha256(kSize));
  }
  EXPECT_NE(fs::path(first).parent_path(), fs::path(second).parent_path());

  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), (Report{0, kSize}));
  EXPECT_GT(reports[1].done, 0u) << "the first chunk is always reported";
  EXPECT_EQ(reports.back(), (Report{kSize, kSize}));
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].done, reports[i - 1].done);

  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET /download/setup.bin HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("\r\nUser-Agent: Pulsewright-Update/1.0"), std::string::npos);
}

TEST_F(DownloadTest, ReportsComeAtMostEvery100msApartFromFirstAndLast) {
  constexpr std::uint64_t kSize = 1 << 20;
  server->RouteGenerated("/f", kSize);
  platform::fake::FakeClock clock;  // time stands still: nothing is due by the interval
  std::vector<Report> reports;
  const std::string path = temp.path() + "/f";
  ASSERT_TRUE(DownloadToFile(
      "https://" + kWeb + "/f", path,
      [&](std::uint64_t d, std::uint64_t t) {
        reports.push_back({d, t});
        return true;
      },
      clock));
  ASSERT_EQ(reports.size(), 4u) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports[0], (Report{0, kSize}));
  EXPECT_GT(reports[1].done, 0u);
  EXPECT_LT(reports[1].done, kSize);
  EXPECT_EQ(reports[2], (Report{kSize, kSize}));  // the chunk that reaches the announced size
  EXPECT_EQ(reports[3], (Report{kSize, kSize}));  // and the closing report

  // Without a length the total stays 0 until the closing report.
  server->RouteGenerated("/g", kSize, /*withLength=*/false);
  reports.clear();
  ASSERT_TRUE(DownloadToFile(
      "https://" + kWeb + "/g", temp.path() + "/g",
      [&](std::uint64_t d, std::uint64_t t) {
        reports.push_back({d, t});
        clock.Advance(kProgressIntervalNs);  // every chunk is due
        return true;
      },
      clock));
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports.front(), (Report{0, 0}));
  EXPECT_EQ(reports.back(), (Report{kSize, kSize}));
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].total, 0u);
}

TEST_F(DownloadTest, EveryFailureLeavesNothingBehind) {
  constexpr std::uint64_t kSmall = 200000;
  const std::string good = test::GeneratedSha256(kSmall);
  server->RouteGenerated("/download/small.bin", kSmall);
  server->RouteGenerated("/download/over.bin", kDownloadMaxBytes + 1, /*withLength=*/false);
  server->RouteGenerated("/download/cap.bin", kDownloadMaxBytes, /*withLength=*/false);
  server->Route("/download/announced.bin",
                HttpResponse(200, "OK", "tiny", "Content-Length: 209715201\r\n", false));
  server->Route("/download/gone.bin", HttpResponse(404, "Not Found", "no"));

  struct Case {
    const char* name;
    std::string url;
    std::string sha256;
    int cancelAtCall;  // 0: never
    std::string message;
    int maxReports;  // -1: any
  };
  const std::string base = "https://" + kWeb + "/download/";
  const std::vector<Case> cases = {
      {"wrong digest", base + "small.bin", std::string(64, 'a'), 0, m::kDigestMismatch, -1},
      {"announced 209,715,201 bytes", base + "announced.bin", good, 0, m::kDownloadFailed, 0},
      {"200 MiB + 1 byte without a length", base + "over.bin", good, 0, m::kDownloadFailed, -1},
      {"cancelled at the first report", base + "small.bin", good, 1, m::kDownloadFailed, 1},
      {"cancelled at the second report", base + "small.bin", good, 2, m::kDownloadFailed, 2},
      {"status 404", base + "gone.bin", good, 0, m::kDownloadFailed, 0},
      {"plain http link", "http://" + kWeb + "/download/small.bin", good, 0, m::kBadLink, 0},
      {"unreachable host", "https://127.0.0.1:1/x", good, 0, m::kDownloadFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::vector<Report> reports;
    std::string path = "untouched";
    const std::string message = DownloadVerifiedInstaller(
        Info(c.sha256, c.url),
        [&](std::uint64_t d, std::uint64_t t) {
          reports.push_back({d, t});
          return ++calls != c.cancelAtCall;
        },
        path);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(path, "untouched");
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    if (c.maxReports >= 0) {
      EXPECT_EQ(static_cast<int>(reports.size()), c.maxReports);
    }
    if (c.cancelAtCall == 1 && !reports.empty()) {
      EXPECT_EQ(reports[0], (Report{0, kSmall}));
    }
  }

  // Exactly the cap is still accepted (and then fails only on its digest).
  std::string path;
  EXPECT_EQ(DownloadVerifiedInstaller(
                Info(test::GeneratedSha256(kDownloadMaxBytes), base + "cap.bin"), nullptr, path),
            "");
  EXPECT_EQ(fs::file_size(path), kDownloadMaxBytes);
}

TEST_F(DownloadTest, AnExistingEntryIsNeverWrittenThrough) {
  server->RouteGenerated("/f", 1000);
  const std::string target = temp.path() + "/target";
  test::WriteFile(target, "keep");
  const std::string link = temp.path() + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(DownloadToFile("https://" + kWeb + "/f", target, nullptr));
  EXPECT_FALSE(DownloadToFile("https://" + kWeb + "/f", link, nullptr));
  EXPECT_EQ(test::ReadFile(target), "keep");
}

// Closing the program while the installer's server has gone quiet: the download gives up at once,
// not at the network time-out, and leaves nothing behind.
TEST_F(DownloadTest, GivingUpEndsAStalledDownloadAtOnce) {
  TestHttpsServer quiet(ServerMode::HttpsStallAfterRequest, pki);
  ASSERT_TRUE(quiet.ok());
  test::UseLoopbackServer(quiet.port(), pki.caPem);
  const auto start = std::chrono::steady_clock::now();
  const auto keepGoing = [&] {
    return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
  };
  std::string path = "untouched";
  EXPECT_EQ(DownloadVerifiedInstaller(Info(test::GeneratedSha256(10)), nullptr, path, keepGoing),
            m::kDownloadFailed);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(path, "untouched");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// A server that keeps sending, but only a couple of bytes a second, is given up like a silent
// one, with the usual message, and leaves nothing behind.
TEST_F(DownloadTest, TricklingServerIsGivenUpWithinTheNetworkTimeOut) {
  const std::string body(4096, 'x');
  server->RouteTrickled("/download/setup.bin", test::HttpResponse(200, "OK", body), 2);
  const auto start = std::chrono::steady_clock::now();
  std::string path = "untouched";
  EXPECT_EQ(DownloadVerifiedInstaller(Info(test::Sha256Hex(body)), nullptr, path),
            m::kDownloadFailed);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 25.0);
  EXPECT_EQ(path, "untouched");
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

}  // namespace
}  // namespace pw
