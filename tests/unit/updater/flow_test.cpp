// The update flow against a real HTTPS server on loopback serving a manifest signed with the
// test key (this build's built-in key) and an installer script that records its arguments.
// The test thread plays the UI thread: it runs what the flow dispatches.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>

#include "build_config.h"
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
const std::string kManifestPath = std::string("/update/") + build::kTier + ".json";
const std::string kInstallerPath = "/download/pulsewright-setup";

// Records what the flow does to the page, and queues its UI-thread work.
class FakePage {
 public:
  UpdatePage Page() {
    UpdatePage p;
    p.post = [this](const std::string& script) { Add(posts_, script); };
    p.quote = [](const std::string& t) { return "\"" + t + "\""; };
    p.answer = [this](const std::string& id, const std::string& msg) {
      Add(answers_, id + ":" + msg);
    };
    p.dispatch = [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
      cv_.notify_all();
    };
    p.quit = [this] { ++quits; };
    p.beforeLaunch = [this] { ++launchHooks; };
    return p;
  }
  // Waits for UI work or for more than `answered` answers; runs the work. False on time-out.
  bool RunUiUntilSettled(size_t answered, int timeoutMs = 20000) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return !queue_.empty() || answers_.size() > answered; })) {
      return false;
    }
    while (!queue_.empty()) {
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
    return true;
  }
  bool WaitForPost(const std::string& prefix, int timeoutMs = 20000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& p : posts_) {
        if (p.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }
  std::vector<std::string> Posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  std::vector<std::string> Answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  size_t Queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  std::atomic<int> quits{0};
  std::atomic<int> launchHooks{0};

 private:
  void Add(std::vector<std::string>& to, const std::string& s) {
    std::lock_guard lock(mutex_);
    to.push_back(s);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> posts_, answers_;  // guarded by mutex_
  std::deque<std::function<void()>> queue_;   // guarded by mutex_
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki.ok);
    ASSERT_TRUE(signer.ok());
    server = std::make_unique<TestHttpsServer>(ServerMode::Https, pki);
    ASSERT_TRUE(server->ok());
    test::UseLoopbackServer(server->port(), pki.caPem);
    setenv("TMPDIR", temp.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    record = data.path() + "/record.txt";
    setenv("PW_TEST_RECORD", record.c_str(), 1);
  }
  void TearDown() override {
    EndUpdateFlow(flow);
    for (const char* v : {"TMPDIR", "XDG_DATA_HOME", "PW_TEST_RECORD"}) unsetenv(v);
  }

  // Serves a signed manifest for 1.0.2 whose installer has the digest `sha256`.
  void ServeManifest(const std::string& sha256) {
    const std::string url = "https://" + kWeb + kInstallerPath;
    const std::string text = test::MakeSignedManifest(signer, "1.0.2", url, 0, "", sha256).text;
    server->Route(kManifestPath, HttpResponse(200, "OK", text));
  }
  // The installer: a script that writes its arguments, one a line.
  std::string ServeInstallerScript() {
    const std::string script =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PW_TEST_RECORD.part\"\n"
        "mv \"$PW_TEST_RECORD.part\" \"$PW_TEST_RECORD\"\n";
    server->Route(kInstallerPath, HttpResponse(200, "OK", script));
    ServeManifest(test::Sha256Hex(script));
    return script;
  }
  bool TempIsEmpty() { return fs::is_empty(temp.path()); }

  test::TestPki pki;
  test::TestSigner signer;
  test::TempDir temp, data;
  std::string record;
  std::unique_ptr<TestHttpsServer> server;
  UpdateFlowState flow;
  FakePage page;
};

TEST_F(UpdateFlowTest, AcceptedUpdateRunsTheInstallerAndQuitsWithoutAnswering) {
  ServeInstallerScript();
  StartUpdate(flow, page.Page(), "7");
  // A second call while the first runs is refused at once.
  StartUpdate(flow, page.Page(), "8");
  EXPECT_EQ(page.Answers(), std::vector<std::string>{"8:" + std::string(m::kInProgress)});

  ASSERT_TRUE(page.RunUiUntilSettled(1));
  EXPECT_EQ(page.launchHooks.load(), 1);
  EXPECT_EQ(page.quits.load(), 1);
  EXPECT_TRUE(flow.updateInProgress.load());
  ASSERT_TRUE(test::WaitFor([&] { return fs::exists(record); }, 5000));
  std::string expected;
  for (const std::string& a : InstallerArguments("/ALLUSERS")) expected += a + "\n";
  EXPECT_EQ(test::ReadFile(record), expected);

  const auto posts = page.Posts();
  ASSERT_GE(posts.size(), 3u);
  EXPECT_EQ(posts.front().rfind("if (window.onUpdateProgress) onUpdateProgress(0,", 0), 0u);
  EXPECT_EQ(posts.back(), "if (window.onUpdateInstalling) onUpdateInstalling();");
  EXPECT_EQ(page.Answers().size(), 1u) << "the accepted call is never answered";
}

TEST_F(UpdateFlowTest, FailuresAreAnsweredAndANewCallIsAcceptedAfterwards) {
  // Withdrawn: the manifest is gone by the time the user clicks.
  StartUpdate(flow, page.Page(), "1");
  ASSERT_TRUE(page.RunUiUntilSettled(0));
  EXPECT_EQ(page.Answers(), std::vector<std::string>{"1:" + std::string(m::kNoLongerAvailable)});
  EXPECT_FALSE(flow.updateInProgress.load());

  // A fresh check on the next call; this time the file does not match its digest.
  server->RouteGenerated(kInstallerPath, 5000);
  ServeManifest(std::string(64, '0'));
  StartUpdate(flow, page.Page(), "2");
  ASSERT_TRUE(test::WaitFor([&] { return page.Answers().size() == 2; }, 20000));
  EXPECT_EQ(page.Answers()[1], "2:" + std::string(m::kDigestMismatch));
  EXPECT_TRUE(TempIsEmpty());

  // A verified file that cannot be executed: the launch fails on the UI thread.
  server->RouteGenerated(kInstallerPath, 5000);
  ServeManifest(test::GeneratedSha256(5000));
  StartUpdate(flow, page.Page(), "3");
  ASSERT_TRUE(page.RunUiUntilSettled(2));
  ASSERT_TRUE(test::WaitFor([&] { return page.Answers().size() == 3; }, 20000));
  EXPECT_EQ(page.Answers()[2], "3:" + std::string(m::kLaunchFailed));
  EXPECT_FALSE(flow.updateInProgress.load());
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_EQ(page.quits.load(), 0);
  EXPECT_EQ(server->Requests().size(), 5u);
}

TEST_F(UpdateFlowTest, ClosingDuringTheDownloadCancelsSilentlyAndRemovesThePartialFile) {
  constexpr std::uint64_t kSize = 150ull << 20;
  server->RouteGenerated(kInstallerPath, kSize);
  ServeManifest(test::GeneratedSha256(kSize));
  StartUpdate(flow, page.Page(), "5");
  ASSERT_TRUE(page.WaitForPost("if (window.onUpdateProgress) onUpdateProgress("));
  EndUpdateFlow(flow);  // what shutdown does once the message loop has ended

  EXPECT_TRUE(page.Answers().empty());
  EXPECT_EQ(page.Queued(), 0u);
  EXPECT_FALSE(flow.updateInProgress.load());
  EXPECT_TRUE(TempIsEmpty());
  for (const auto& p : page.Posts()) {
    EXPECT_EQ(p.find("onUpdateProgress(" + std::to_string(kSize)), std::string::npos);
  }
}

TEST_F(UpdateFlowTest, CheckThreadTellsThePageOnlyWhileRunning) {
  ServeInstallerScript();
  std::atomic<bool> running{true};
  auto keepGoing = [&running] { return running.load(); };
  UpdateCheckThread(keepGoing, page.Page(), 0);
  EXPECT_EQ(page.Posts(), std::vector<std::string>{
                              "if (window.onUpdateAvailable) window.onUpdateAvailable(\"1.0.2\","
                              "\"1.0.1\");"});
  running = false;
  const int before = server->Connections();
  UpdateCheckThread(keepGoing, page.Page(), 50);
  EXPECT_EQ(server->Connections(), before) << "no check once the program is stopping";
}

}  // namespace
}  // namespace pw
