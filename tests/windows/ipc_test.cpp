// The named-pipe channel: message boundaries, the length limit, quit, the name in use, the
// peer's process and user, separate folders, waiting clients, and another process as a peer.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/event.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/system.h"
#include "win32_support.h"

namespace pw::platform {
namespace {

using Status = IpcConnection::ReadStatus;

struct Channel {
  std::string path;
  std::unique_ptr<IpcListener> listener;
  Event quit{Event::Mode::ManualReset};

  explicit Channel(const std::string& folder) : path(folder + "/PulsewrightIPC") {
    listener = ListenIpc(path);
  }
  std::unique_ptr<IpcConnection> Accept() {
    std::unique_ptr<IpcConnection> c;
    if (listener->Accept(quit, c) != IpcListener::AcceptStatus::Connected) return nullptr;
    return c;
  }
};

TEST(Win32Pipe, MessagesKeepTheirBoundariesAndTheLimit) {
  test::Scratch dir;
  Channel ch(dir.path());
  ASSERT_TRUE(ch.listener);
  auto client = ConnectIpc(ch.path);
  ASSERT_TRUE(client);
  auto server = ch.Accept();
  ASSERT_TRUE(server);

  struct Case {
    std::string sent;
    Status status;
    std::string read;
  };
  const Case cases[] = {
      {"a", Status::Message, "a"},
      {"updateSpammer|{\"x\":1}", Status::Message, "updateSpammer|{\"x\":1}"},
      {std::string(511, 'm'), Status::Message, std::string(511, 'm')},
      {std::string(512, 'l'), Status::TooLong, ""},
      {std::string(4000, 'L'), Status::TooLong, ""},
      {"after", Status::Message, "after"},  // the next message starts at its boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 20));
    ASSERT_TRUE(client->Send(c.sent) || c.sent.size() > 512);
    std::string got = "stale";
    EXPECT_EQ(server->Read(got, 511, ch.quit), c.status);
    EXPECT_EQ(got, c.read);
  }
  // Both directions.
  ASSERT_TRUE(server->Send("reply"));
  std::string got;
  EXPECT_EQ(client->Read(got, 511, ch.quit), Status::Message);
  EXPECT_EQ(got, "reply");

  client.reset();
  EXPECT_EQ(server->Read(got, 511, ch.quit), Status::Closed);
}

TEST(Win32Pipe, QuitEndsWaitsForAClientAndForAMessage) {
  test::Scratch dir;
  Channel ch(dir.path());
  ASSERT_TRUE(ch.listener);
  std::thread setter([&] {
    Sleep(100);
    ch.quit.Set();
  });
  std::unique_ptr<IpcConnection> none;
  EXPECT_EQ(ch.listener->Accept(ch.quit, none), IpcListener::AcceptStatus::Quit);
  setter.join();
  ch.quit.Reset();
  auto client = ConnectIpc(ch.path);
  auto server = ch.Accept();
  ASSERT_TRUE(server);
  ch.quit.Set();
  std::string got;
  EXPECT_EQ(server->Read(got, 511, ch.quit), Status::Quit);
  // The abandoned read left nothing behind: a later message still arrives whole.
  ch.quit.Reset();
  ASSERT_TRUE(client->Send("later"));
  EXPECT_EQ(server->Read(got, 511, ch.quit), Status::Message);
  EXPECT_EQ(got, "later");
}

TEST(Win32Pipe, OneServerPerNameAndOnePipePerFolder) {
  test::Scratch a, b;
  Channel first(a.path());
  ASSERT_TRUE(first.listener);
  ListenError error = ListenError::None;
  EXPECT_FALSE(ListenIpc(first.path, &error));
  EXPECT_EQ(error, ListenError::InUse);
  Channel other(b.path());  // the same name in another folder is another channel
  EXPECT_TRUE(other.listener);
  first.listener.reset();
  EXPECT_TRUE(ListenIpc(first.path));  // free again once its server is gone
  EXPECT_FALSE(ConnectIpc(a.path() + "/nobody"));
}

TEST(Win32Pipe, ClientsThatConnectMeanwhileWaitTheirTurn) {
  test::Scratch dir;
  Channel ch(dir.path());
  ASSERT_TRUE(ch.listener);
  std::vector<std::unique_ptr<IpcConnection>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(ConnectIpc(ch.path));
    ASSERT_TRUE(clients.back()) << i;
    ASSERT_TRUE(clients.back()->Send("client " + std::to_string(i)));
  }
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto server = ch.Accept();
    ASSERT_TRUE(server);
    std::string got;
    ASSERT_EQ(server->Read(got, 511, ch.quit), Status::Message);
    seen.insert(got);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(Win32Pipe, ThePeerIsKnownByProcessAndUser) {
  test::Scratch dir;
  Channel ch(dir.path());
  ASSERT_TRUE(ch.listener);
  // Another process: its pid, its executable and this user.
  auto child = SpawnChild({test::ChildPath(), "connect", ch.path, "hello"});
  ASSERT_TRUE(child);
  auto server = ch.Accept();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->PeerPid(), child->Pid());
  EXPECT_TRUE(server->PeerIsSameUser());
  EXPECT_FALSE(server->PeerIsSameExecutable()) << "the helper is another program";
  EXPECT_EQ(ExecutablePathOfProcess(server->PeerPid()), test::ChildPath());
  std::string got;
  EXPECT_EQ(server->Read(got, 511, ch.quit), Status::Message);
  EXPECT_EQ(got, "hello");
  ASSERT_TRUE(server->Send("welcome"));
  for (int i = 0; i < 100 && !child->HasEnded(); ++i) Sleep(20);
  EXPECT_TRUE(child->HasEnded());

  // In-process: each side sees this process.
  auto client = ConnectIpc(ch.path);
  auto own = ch.Accept();
  ASSERT_TRUE(client && own);
  for (IpcConnection* end : {own.get(), client.get()}) {
    EXPECT_EQ(end->PeerPid(), static_cast<int>(GetCurrentProcessId()));
    EXPECT_TRUE(end->PeerIsSameUser());
    EXPECT_TRUE(end->PeerIsSameExecutable());
  }
}

}  // namespace
}  // namespace pw::platform
