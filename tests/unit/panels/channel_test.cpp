// The channel on real sockets: the server thread of this process against clients of this
// executable and of another one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bridge/macro_editor.h"
#include "panels/panels.h"
#include "platform/ipc.h"
#include "xvfb.h"

namespace pw {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

struct Channel : testing::Test {
  Channel() {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    CreateEngineEvents(s);
    MutexLock lock(s.profilesMutex);
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  ~Channel() override {
    StopServer();
    CloseEngineEvents(s);
  }
  void StartServer() {
    server = std::thread([this] { PipeServerThread(s); });
    // Served once it answers (a stale file may be there before the server replaces it).
    ASSERT_TRUE(WaitFor([] { return platform::ConnectIpc(PipePath()) != nullptr; }, 2000));
  }
  void StopServer() {
    if (!server.joinable()) return;
    s.running = false;
    SignalEvent(s.quitEvent);
    server.join();
  }
  // Sends one raw message on its own connection from this executable.
  static void SendRaw(const std::string& message) {
    auto c = platform::ConnectIpc(PipePath());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Send(message));
  }

  test::TempDir runtime;
  EngineState s;
  std::thread server;
};

TEST_F(Channel, CommandReachesTheEngineFlags) {
  StartServer();
  SendPipeCommand("startSpammer", "");
  EXPECT_TRUE(WaitFor([&] { return s.reqAutoStart.load(); }, 2000));
  SendPipeCommand("updateSpammer", "0,0,0,123,0,0,1,10,0");
  EXPECT_TRUE(WaitFor([&] { return s.autoMillis.load() == 123; }, 2000));
}

// A detached panel shows the live settings and state: the two questions are answered on their
// own connection, and the panel's status reaps no ended panel (the main page must see it).
TEST_F(Channel, QuestionsAreAnsweredWithTheLiveSettingsAndState) {
  EXPECT_FALSE(SendControlMessage("settings|", 200'000'000)) << "no server, no answer";
  StartServer();
  s.autoMillis = 0;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 3;
  s.autoLocationMode = 1;
  const auto settings = SendControlMessage("settings|", 1'000'000'000);
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->find("\"sms\":0,"), std::string::npos) << *settings;
  EXPECT_NE(settings->find("\"rptMode\":0,\"rptTimes\":3,\"locMode\":1,"), std::string::npos);
  s.keySpamTargets[1] = 66;
  s.keySpamTargetCount = 2;
  const auto status = SendControlMessage("status|", 1'000'000'000);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rfind("{\"state\":\"Idle\"", 0), 0u) << *status;
  EXPECT_NE(status->find("\"keySpamTargets\":[\"Key[32]\",\"Key[66]\"]"), std::string::npos)
      << *status;
}

TEST_F(Channel, SocketIsPrivate) {
  StartServer();
  struct stat st {};
  ASSERT_EQ(lstat(PipePath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat dir {};
  ASSERT_EQ(stat(std::filesystem::path(PipePath()).parent_path().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

TEST_F(Channel, OverlongMessageDropsItsConnection) {
  StartServer();
  {
    auto c = platform::ConnectIpc(PipePath());
    ASSERT_TRUE(c);
    // 511 bytes pass; 512 end the connection, so what follows on it is lost too.
    const std::string fits = "updateSpammer|0,0,0,61,0,0,1,10,0" + std::string(511 - 33, ' ');
    ASSERT_EQ(fits.size(), 511u);
    ASSERT_TRUE(c->Send(fits));
    ASSERT_TRUE(c->Send("panelHover|1" + std::string(500, ' ')));
    c->Send("startSpammer|");  // may already find the connection gone
  }
  EXPECT_TRUE(WaitFor([&] { return s.autoMillis.load() == 61; }, 2000));
  // The next connection is served as usual; by then the earlier one is done with.
  SendRaw("stopSpammer|");
  ASSERT_TRUE(WaitFor([&] { return s.reqAutoStop.load(); }, 2000));
  EXPECT_FALSE(s.panelHover.load());
  EXPECT_FALSE(s.reqAutoStart.load());
}

TEST_F(Channel, MessageWithoutBarIsIgnoredAndTheConnectionGoesOn) {
  StartServer();
  {
    auto c = platform::ConnectIpc(PipePath());
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Send("startSpammer"));
    ASSERT_TRUE(c->Send("stopKeySpam|"));
  }
  ASSERT_TRUE(WaitFor([&] { return s.reqKeySpamStop.load(); }, 2000));
  EXPECT_FALSE(s.reqAutoStart.load());
}

TEST_F(Channel, ClientOfAnotherExecutableIsDroppedUnread) {
  StartServer();
  std::string out;
  EXPECT_EQ(
      test::RunCapture({PW_FOREIGN_PEER, "client", PipePath(), "startSpammer|"}, &out, {}, 10000),
      0);
  EXPECT_EQ(out, "closed\n");
  // Served clients after it still reach the engine; the stranger's command never did.
  SendRaw("stopSpammer|");
  ASSERT_TRUE(WaitFor([&] { return s.reqAutoStop.load(); }, 2000));
  EXPECT_FALSE(s.reqAutoStart.load());
}

TEST_F(Channel, ServerOfAnotherExecutableReceivesNothing) {
  ASSERT_FALSE(PipePath().empty());
  const std::string outPath = runtime.path() + "/peer.out";
  test::Process peer({PW_FOREIGN_PEER, "server", PipePath()}, {}, outPath);
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile(outPath) == "listening\n"; }, 5000));
  SendPipeCommand("startSpammer", "");
  EXPECT_EQ(peer.Wait(10000), 0);
  EXPECT_EQ(test::ReadFile(outPath), "listening\n<nothing>\n");
}

TEST_F(Channel, CommandWithoutServerReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) SendPipeCommand("startSpammer", "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(s.reqAutoStart.load());
}

TEST_F(Channel, LiveSocketAndOtherFilesAreLeftAlone) {
  {
    auto live = platform::ListenIpc(PipePath());
    ASSERT_TRUE(live);
    platform::ListenError error = platform::ListenError::None;
    EXPECT_FALSE(platform::ListenIpc(PipePath(), &error));
    EXPECT_EQ(error, platform::ListenError::InUse);
    // The server thread gives up at once instead of taking the name over.
    std::thread t([&] { PipeServerThread(s); });
    t.join();
    auto c = platform::ConnectIpc(PipePath());
    EXPECT_TRUE(c);  // still the first listener's
  }
  test::WriteFile(PipePath(), "not a socket");
  platform::ListenError error = platform::ListenError::None;
  EXPECT_FALSE(platform::ListenIpc(PipePath(), &error));
  EXPECT_EQ(error, platform::ListenError::Failed);
  EXPECT_EQ(test::ReadFile(PipePath()), "not a socket");
}

TEST_F(Channel, CrashedRunLeavesASocketTheNextRunReplaces) {
  const std::string outPath = runtime.path() + "/peer.out";
  {
    test::Process peer({PW_FOREIGN_PEER, "server", PipePath()}, {}, outPath);
    ASSERT_TRUE(WaitFor([&] { return test::ReadFile(outPath) == "listening\n"; }, 5000));
    peer.Signal(SIGKILL);
    peer.Wait(5000);
  }
  ASSERT_TRUE(std::filesystem::exists(PipePath()));  // left behind
  StartServer();
  SendPipeCommand("startKeySpam", "");
  EXPECT_TRUE(WaitFor([&] { return s.reqKeySpamStart.load(); }, 2000));
}

// A panel that connects and then says nothing (hung, stopped) must not hold up the others.
TEST_F(Channel, SilentClientDoesNotHoldUpOtherClients) {
  StartServer();
  auto silent = platform::ConnectIpc(PipePath());
  ASSERT_TRUE(silent);
  std::this_thread::sleep_for(50ms);  // taken by the server before the next one comes
  const auto start = std::chrono::steady_clock::now();
  SendPipeCommand("startSpammer", "");
  ASSERT_TRUE(WaitFor([&] { return s.reqAutoStart.load(); }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  // A silent connection that then speaks is still served.
  ASSERT_TRUE(silent->Send("stopKeySpam|"));
  EXPECT_TRUE(WaitFor([&] { return s.reqKeySpamStop.load(); }, 2000));
}

// Many panels sending at once: every command a client sent is carried out, none lost. Each
// removal takes one target off the list, so the count left shows any loss.
TEST_F(Channel, FloodOfCommandsLosesNone) {
  constexpr int kSenders = 8, kEach = 25;
  s.keySpamTargetCount = kSenders * kEach;
  StartServer();
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([] {
      for (int i = 0; i < kEach; ++i) SendPipeCommand("removeKeySpamTarget", "0");
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_TRUE(WaitFor([&] { return s.keySpamTargetCount.load() == 0; }, 5000))
      << s.keySpamTargetCount.load() << " of " << kSenders * kEach << " commands were lost";
}

// A panel's macro editor and the main page's edit the one recording at the same time, from the
// pipe server's thread and this one: every edit lands, and the one history undoes them all,
// whichever side made each.
TEST_F(Channel, PanelAndMainPageEditsShareTheRecordingAndItsHistory) {
  constexpr int kEach = 20;
  StartServer();
  std::thread panel([] {
    for (int i = 0; i < kEach; ++i) {
      const auto r = SendControlMessage("editmacro|insert,0,0,0,1,1,0,0,0,0", 2'000'000'000);
      EXPECT_TRUE(r && r->find("\"ok\":true") != std::string::npos) << r.value_or("no answer");
    }
  });
  for (int i = 0; i < kEach; ++i) {
    const std::string r = EditMacro(s, *SharedMacroHistory(), "insert,0,0,0,2,2,0,0,0,0");
    EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
    GetMacroEvents(s, *SharedMacroHistory(), "0,10");
  }
  panel.join();
  const auto page = SendControlMessage("macroevents|0,0", 1'000'000'000);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("\"count\":40,"), std::string::npos) << *page;
  for (int i = 0; i < kEach; ++i) {
    SendControlMessage("editmacro|undo", 1'000'000'000);
    EditMacro(s, *SharedMacroHistory(), "undo");
  }
  {
    MutexLock lock(s.profilesMutex);
    EXPECT_TRUE(s.profiles[0].events.empty()) << s.profiles[0].events.size();
    // The longest read, a thousand rows, is far beyond an ordinary message.
    for (int i = 0; i < 5000; ++i) {
      s.profiles[0].events.push_back({EventKind::MouseMove, i / 100.0, 1000 + i, 2000, 0, 0, 0, 0});
    }
  }
  const auto rows = SendControlMessage("macroevents|4000,1000", 1'000'000'000);
  ASSERT_TRUE(rows);
  EXPECT_GT(rows->size(), 20'000u);
  EXPECT_NE(rows->find("\"count\":5000,"), std::string::npos);
  EXPECT_NE(rows->find("\"rows\":[[0,40,5000,2000,"), std::string::npos);
  EXPECT_TRUE(rows->ends_with(",[0,49.99,5999,2000,0,0,0,0]]}")) << rows->substr(rows->size() - 80);
}

TEST_F(Channel, QuitEndsAListeningServerAndAStalledClient) {
  StartServer();
  auto idle = platform::ConnectIpc(PipePath());  // connects, never writes or closes
  ASSERT_TRUE(idle);
  std::this_thread::sleep_for(20ms);
  const auto start = std::chrono::steady_clock::now();
  StopServer();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(std::filesystem::exists(PipePath()));
}

}  // namespace
}  // namespace pw
