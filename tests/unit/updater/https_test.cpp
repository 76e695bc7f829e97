// The update check against a real HTTPS server on loopback, with a CA made for the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "build_config.h"
#include "engine/engine_state.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace pw {
namespace {

using test::HttpResponse;
using test::ServerMode;
using test::TestHttpsServer;

const std::string kWeb = build::kWebHost;
const std::string kManifestPath = std::string("/update/") + build::kTier + ".json";

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki.ok);
    ASSERT_TRUE(signer.ok());
  }
  void TearDown() override { manifestOverride.clear(); }
  std::unique_ptr<TestHttpsServer> Start(ServerMode mode, const std::string& ca = "") {
    auto server = std::make_unique<TestHttpsServer>(mode, pki);
    EXPECT_TRUE(server->ok());
    test::UseLoopbackServer(server->port(), ca.empty() ? pki.caPem : ca);
    return server;
  }
  std::string Manifest(size_t padTo = 0) {
    return test::MakeSignedManifest(signer, "1.0.2", "https://" + kWeb + "/download/a.exe", padTo)
        .text;
  }

  test::TestPki pki;
  test::TestSigner signer;
};

TEST_F(HttpsTest, GoodManifestFromTheConfiguredHostOffersTheUpdate) {
  auto server = Start(ServerMode::Https);
  const std::string manifest = Manifest();
  server->Route(kManifestPath, HttpResponse(200, "OK", manifest));
  const UpdateCheckResult r = CheckForUpdate();
  EXPECT_TRUE(r.available);
  EXPECT_EQ(r.info.version, "1.0.2");
  EXPECT_EQ(r.currentVersion, "1.0.1");

  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET " + kManifestPath + " HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: Pulsewright-Update/1.0"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nHost: " + kWeb), std::string::npos);
}

TEST_F(HttpsTest, HttpsOverrideIsFetchedInsteadOfTheBuiltInUrl) {
  auto server = Start(ServerMode::Https);
  server->Route("/beta/m.json?x=1", HttpResponse(200, "OK", Manifest()));
  manifestOverride = std::string("https://") + build::kApiHost + "/beta/m.json?x=1#ignored";
  EXPECT_TRUE(CheckForUpdate().available);
  ASSERT_EQ(server->Requests().size(), 1u);
}

TEST_F(HttpsTest, PlainHttpOverrideNeverConnects) {
  auto server = Start(ServerMode::PlainHttp);
  server->Route(kManifestPath, HttpResponse(200, "OK", Manifest()));
  manifestOverride = "http://" + kWeb + kManifestPath;
  EXPECT_FALSE(CheckForUpdate().available);
  manifestOverride = "http://127.0.0.1:" + std::to_string(server->port()) + kManifestPath;
  EXPECT_FALSE(CheckForUpdate().available);
  EXPECT_EQ(server->Connections(), 0);
}

TEST_F(HttpsTest, ResponsesThatAreRefused) {
  const std::string good = Manifest();
  struct Case {
    const char* name;
    std::string response;
    bool available;
  };
  const Case cases[] = {
      {"exactly 16,384 bytes", HttpResponse(200, "OK", Manifest(16384)), true},
      {"16,385 bytes announced", HttpResponse(200, "OK", Manifest(16385)), false},
      {"16,385 bytes unannounced", HttpResponse(200, "OK", Manifest(16385), "", false), false},
      {"status 404", HttpResponse(404, "Not Found", good), false},
      {"status 500", HttpResponse(500, "Server Error", good), false},
      {"status 201", HttpResponse(201, "Created", good), false},
      {"redirect", HttpResponse(302, "Found", good, "Location: /elsewhere.json\r\n"), false},
      {"empty body", HttpResponse(200, "OK", ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Start(ServerMode::Https);
    server->Route(kManifestPath, c.response);
    server->Route("/elsewhere.json", HttpResponse(200, "OK", good));
    EXPECT_EQ(CheckForUpdate().available, c.available);
    // A redirect is never followed: only the first request arrives.
    EXPECT_EQ(server->Requests().size(), 1u);
  }
}

TEST_F(HttpsTest, SmallTextBodyArrivesWhole) {
  auto server = Start(ServerMode::Https);
  std::string body(16384, 'x');
  body[0] = '\0';  // any bytes
  server->Route("/t", HttpResponse(200, "OK", body, "", false));
  std::string text;
  ASSERT_TRUE(HttpGetSmallText("https://" + kWeb + "/t", text));
  EXPECT_EQ(text, body);
  server->Route("/t", HttpResponse(200, "OK", body + "y", "", false));
  EXPECT_FALSE(HttpGetSmallText("https://" + kWeb + "/t", text));
  EXPECT_TRUE(text.empty());
}

TEST_F(HttpsTest, PlainHttpServerIsRefused) {
  auto server = Start(ServerMode::PlainHttp);
  server->Route(kManifestPath, HttpResponse(200, "OK", Manifest()));
  EXPECT_FALSE(CheckForUpdate().available);
  EXPECT_EQ(server->Connections(), 1);
}

TEST_F(HttpsTest, CertificateFromAnotherCaIsRefused) {
  auto server = Start(ServerMode::Https, pki.otherCaPem);
  server->Route(kManifestPath, HttpResponse(200, "OK", Manifest()));
  EXPECT_FALSE(CheckForUpdate().available);
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HttpsTest, CertificateForAnotherNameIsRefused) {
  auto server = Start(ServerMode::Https);
  server->Route("/m.json", HttpResponse(200, "OK", Manifest()));
  // The certificate names only the configured hosts; "localhost" over the same socket fails.
  setenv("PULSEWRIGHT_TEST_CONNECT_TO",
         ("localhost:443:127.0.0.1:" + std::to_string(server->port())).c_str(), 1);
  manifestOverride = "https://localhost/m.json";
  EXPECT_FALSE(CheckForUpdate().available);
  EXPECT_TRUE(server->Requests().empty());
}

// The stalls take the real 10 s time-out; nothing shorter is configurable.
void ExpectRefusedWithinTimeout(TestHttpsServer& server) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CheckForUpdate().available);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 9.0);
  EXPECT_LT(seconds, 15.0);
  EXPECT_EQ(server.Connections(), 1);
}

// A manifest served at 2 bytes a second would take minutes to arrive; the check gives up within
// the network time-out instead.
TEST_F(HttpsTest, TricklingManifestIsGivenUpWithinTheNetworkTimeOut) {
  auto server = Start(ServerMode::Https);
  server->RouteTrickled(kManifestPath, HttpResponse(200, "OK", Manifest()), 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CheckForUpdate().available);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 9.0);
  EXPECT_LT(seconds, 25.0);
}

TEST_F(HttpsTest, ServerThatNeverAnswersTimesOut) {
  auto server = Start(ServerMode::HttpsStallAfterRequest);
  ExpectRefusedWithinTimeout(*server);
  EXPECT_EQ(server->Requests().size(), 1u);
}

TEST_F(HttpsTest, ServerThatStallsTheHandshakeTimesOut) {
  auto server = Start(ServerMode::StallBeforeHandshake);
  ExpectRefusedWithinTimeout(*server);
}

// Closing the program while a check still waits for the network: the wait ends at once instead
// of at the time-out, whichever stage the server stalls in.
TEST_F(HttpsTest, GivingUpEndsAStalledCheckAtOnce) {
  for (const ServerMode mode :
       {ServerMode::HttpsStallAfterRequest, ServerMode::StallBeforeHandshake}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto server = Start(mode);
    const auto start = std::chrono::steady_clock::now();
    const auto keepGoing = [&] {
      return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
    };
    EXPECT_FALSE(CheckForUpdate(keepGoing).available);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(server->Connections(), 1);
  }
}

TEST_F(HttpsTest, StartUpCheckEndsSoonAfterTheProgramStopsRunning) {
  auto server = Start(ServerMode::HttpsStallAfterRequest);
  std::atomic<bool> running{true};
  std::atomic<bool> posted{false};
  UpdatePage page;
  page.post = [&](const std::string&) { posted = true; };
  page.quote = [](const std::string& t) { return "\"" + t + "\""; };
  std::thread check([&] { UpdateCheckThread([&running] { return running.load(); }, page, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto stop = std::chrono::steady_clock::now();
  running = false;
  check.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_FALSE(posted.load());
  EXPECT_EQ(server->Requests().size(), 1u);
}

}  // namespace
}  // namespace pw
