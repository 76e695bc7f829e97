// The promises of the system tier that every backend keeps, compiled once per backend: against
// the POSIX one (platform_contract_posix) and the in-memory fake (platform_contract_fake). A
// new backend adds its own binary of this file. What differs between backends is only how a
// test names a folder and a child process (the Backend below).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/files.h"
#include "platform/install_record.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/update_files.h"
#if PW_CONTRACT_FAKE
#include "platform/fake/system/fake_install_record.h"
#include "platform/fake/system/fake_process.h"
#endif

namespace pw::platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#if PW_CONTRACT_FAKE
struct Backend {
  static std::string Folder(const std::string& name) {
    const std::string path = "/contract/" + name;
    CreateFolders(path);
    return path;
  }
  static std::vector<std::string> ChildThatExits() { return {"fake:exit"}; }
  static std::vector<std::string> ChildThatWaits() { return {"fake:wait"}; }
  static std::vector<std::string> ChildThatIgnoresTerm() { return {"fake:ignore-term"}; }
  static std::vector<std::string> NoSuchProgram() { return {"/no/such/program"}; }
  // The install records as an installation for this user would leave them.
  static std::string ExecutableFolder() { return "/fake/Pulsewright"; }
  static bool BeginInstallRecords() { return true; }
  static void RecordUserInstall(const std::optional<std::string>& folder) {
    fake::SetInstallLocations(folder, std::nullopt, ExecutableFolder());
  }
  static void EndInstallRecords() { RecordUserInstall(std::nullopt); }
  // UsableProcessorCount's answer while the process may use only `count` processors.
  static std::optional<int> UsableProcessorsLimitedTo(int count) {
    const int before = UsableProcessorCount();
    fake::SetUsableProcessors(count);
    const int answer = UsableProcessorCount();
    fake::SetUsableProcessors(before);
    return answer;
  }
};
#elif defined(_WIN32)
// The children are the Win32 tests' helper (tests/windows/test_child.cpp) beside this binary.
struct Backend {
  static std::string Folder(const std::string& name) {
    const std::string path = TempFolder().value_or(".") + "/pw-contract-" +
                             std::to_string(GetCurrentProcessId()) + "-" + name;
    CreateFolders(path);
    return path;
  }
  static std::string Child() { return ExecutableDir() + "/" PW_TEST_CHILD; }
  static std::vector<std::string> ChildThatExits() { return {Child(), "exit"}; }
  static std::vector<std::string> ChildThatWaits() { return {Child(), "window"}; }
  static std::vector<std::string> ChildThatIgnoresTerm() { return {Child(), "stubborn"}; }
  static std::vector<std::string> NoSuchProgram() { return {"C:/no/such/program.exe"}; }
  // Giving a folder to another user needs a privilege the tests do not have.
  static bool GiveToAnotherUser(const std::string&) { return false; }
  // The uninstall key of this user, as the installer writes it.
  static constexpr const wchar_t* kUninstallKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
      L"{3E8B6F21-9A4C-4D07-B5E2-71C09A3D4F68}_is1";
  static std::string ExecutableFolder() { return ExecutableDir(); }
  // False when this user has a real installation: its key is not touched.
  static bool BeginInstallRecords() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE, &key) ==
        ERROR_SUCCESS) {
      RegCloseKey(key);
      return false;
    }
    return true;
  }
  static void RecordUserInstall(const std::optional<std::string>& folder) {
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
    if (!folder) return;
    std::wstring value(folder->size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, folder->data(), static_cast<int>(folder->size()),
                                      value.data(), static_cast<int>(value.size()));
    value.resize(static_cast<std::size_t>(n));
    for (wchar_t& c : value) c = c == L'/' ? L'\\' : c;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
    RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  static void EndInstallRecords() { RecordUserInstall(std::nullopt); }
  // The process's affinity narrowed to the first `count` processors of its mask, then restored.
  static std::optional<int> UsableProcessorsLimitedTo(int count) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return std::nullopt;
    DWORD_PTR narrowed = 0;
    for (DWORD_PTR bits = process; bits != 0 && count > 0; bits &= bits - 1, --count) {
      narrowed |= bits & (~bits + 1);
    }
    if (!SetProcessAffinityMask(GetCurrentProcess(), narrowed)) return std::nullopt;
    const int answer = UsableProcessorCount();
    SetProcessAffinityMask(GetCurrentProcess(), process);
    return answer;
  }
};
#else
struct Backend {
  static std::string Folder(const std::string& name) {
    const std::string path =
        std::string(::testing::TempDir()) + "pw-contract-" + std::to_string(getpid()) + "-" + name;
    CreateFolders(path);
    return path;
  }
  static std::vector<std::string> ChildThatExits() { return {"/bin/true"}; }
  static std::vector<std::string> ChildThatWaits() { return {"/bin/sleep", "60"}; }
  static std::vector<std::string> ChildThatIgnoresTerm() {
    return {"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"};
  }
  static std::vector<std::string> NoSuchProgram() { return {"/no/such/program"}; }
  // Only root can hand a folder to someone else ("nobody").
  static bool GiveToAnotherUser(const std::string& path) {
    return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
  }
  // The per-user desktop entry, in a data home of the test's own.
  static std::string ExecutableFolder() { return ExecutableDir(); }
  static bool BeginInstallRecords() {
    savedDataHome() = GetEnv("XDG_DATA_HOME");
    SetEnv("XDG_DATA_HOME", Folder("data-home").c_str());
    return true;
  }
  static void RecordUserInstall(const std::optional<std::string>& folder) {
    const std::string apps = *GetEnv("XDG_DATA_HOME") + "/applications";
    CreateFolders(apps);
    RemoveFile(apps + "/Pulsewright.desktop");
    if (folder &&
        !WriteFileAtomically(apps + "/Pulsewright.desktop",
                             "[Desktop Entry]\nType=Application\nPath=" + *folder + "\n")) {
      ADD_FAILURE() << "the desktop entry could not be written";
    }
  }
  static void EndInstallRecords() {
    RecordUserInstall(std::nullopt);
    if (savedDataHome()) {
      SetEnv("XDG_DATA_HOME", savedDataHome()->c_str());
    } else {
      UnsetEnv("XDG_DATA_HOME");
    }
  }
  static std::optional<std::string>& savedDataHome() {
    static std::optional<std::string> saved;
    return saved;
  }
  // Asked on a thread of its own narrowed to the first `count` processors of its mask (as
  // taskset does to a whole process), so the test's other threads keep theirs.
  static std::optional<int> UsableProcessorsLimitedTo(int count) {
    std::optional<int> answer;
    std::thread([&] {
      cpu_set_t mine;
      CPU_ZERO(&mine);
      if (sched_getaffinity(0, sizeof mine, &mine) != 0) return;
      cpu_set_t narrowed;
      CPU_ZERO(&narrowed);
      for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
          CPU_SET(cpu, &narrowed);
          --count;
        }
      }
      if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) return;
      answer = UsableProcessorCount();
      sched_setaffinity(0, sizeof mine, &mine);
    }).join();
    return answer;
  }
};
#endif

// --- events ---------------------------------------------------------------------------------

TEST(EventContract, AutoResetIsServedOnce) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  own.Set();
  own.Set();  // twice before the wait: still one wake-up
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::First);
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Timeout);
  own.Set();
  EXPECT_TRUE(own.TryConsume());
  EXPECT_FALSE(own.TryConsume());
}

TEST(EventContract, ManualResetStaysSetUntilReset) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  quit.Set();
  quit.Set();
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Second);
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Second);
  EXPECT_TRUE(quit.TryConsume());
  EXPECT_TRUE(quit.TryConsume());
  quit.Reset();
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Timeout);
}

TEST(EventContract, FirstWinsWhenBothAreSignalled) {
  for (const auto firstMode : {Event::Mode::AutoReset, Event::Mode::ManualReset}) {
    Event own(firstMode), quit(Event::Mode::ManualReset);
    own.Set();
    quit.Set();
    EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::First);
    own.Reset();
    EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Second);
  }
}

TEST(EventContract, TimeOutIsHonoured) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  const std::int64_t start = NowNs();
  EXPECT_EQ(WaitAny(own, quit, 20 * kMs), WaitResult::Timeout);
  const std::int64_t waited = NowNs() - start;
  EXPECT_GE(waited, 20 * kMs);
  EXPECT_LT(waited, 2000 * kMs);
}

TEST(EventContract, WakesAWaiterOnAnotherThread) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    quit.Set();
  });
  EXPECT_EQ(WaitAny(own, quit, -1), WaitResult::Second);
  setter.join();
}

TEST(EventContract, AnAutoResetSignalWakesOneOfTwoWaiters) {
  Event own(Event::Mode::AutoReset), never1(Event::Mode::ManualReset),
      never2(Event::Mode::ManualReset);
  std::atomic<int> woken{0};
  auto waiter = [&](Event& other) {
    if (WaitAny(own, other, 300 * kMs) == WaitResult::First) ++woken;
  };
  std::thread a(waiter, std::ref(never1)), b(waiter, std::ref(never2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  own.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
}

// --- files ----------------------------------------------------------------------------------

TEST(FileContract, AtomicReplaceKeepsTheOldFileOnFailure) {
  const std::string dir = Backend::Folder("files");
  const std::string path = dir + "/settings.txt";
  RemoveFile(path);
  EXPECT_FALSE(ReadWholeFile(path).has_value());
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_EQ(FileSize(path), 3u);
  ASSERT_TRUE(WriteFileAtomically(path, std::string("new\0bytes", 9)));
  EXPECT_EQ(ReadWholeFile(path), std::string("new\0bytes", 9));
  // Into a folder that does not exist, or over a folder: refused, nothing else changes.
  EXPECT_FALSE(WriteFileAtomically(dir + "/missing/settings.txt", "x"));
  EXPECT_FALSE(FileExists(dir + "/missing/settings.txt"));
  EXPECT_FALSE(WriteFileAtomically(dir, "x"));
  EXPECT_EQ(ReadWholeFile(path), std::string("new\0bytes", 9));
}

TEST(FileContract, ReadersSeeTheOldOrTheNewFileWhole) {
  const std::string path = Backend::Folder("whole") + "/f";
  const std::string a(64 * 1024, 'a'), b(96 * 1024, 'b');
  ASSERT_TRUE(WriteFileAtomically(path, a));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // The reader polls, as a sync tool or `--status` does. One that reopens the file the instant
  // it closes it leaves a replace almost no moment to land on Windows, where a name that is
  // open cannot be replaced, and would only measure the scheduler.
  std::thread reader([&] {
    while (!done) {
      const auto got = ReadWholeFile(path);
      if (!got || (*got != a && *got != b)) ++torn;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // No ASSERT inside: the reader must be joined whatever happens.
  int failedWrites = 0;
  for (int i = 0; i < 40; ++i) failedWrites += WriteFileAtomically(path, i % 2 ? a : b) ? 0 : 1;
  done = true;
  reader.join();
  EXPECT_EQ(failedWrites, 0) << "a reader must not make the replace fail";
  EXPECT_EQ(torn.load(), 0);
}

TEST(FileContract, MoveDoesNotReplaceAndRemoveSaysWhetherItDid) {
  const std::string dir = Backend::Folder("move");
  RemoveFile(dir + "/a");
  RemoveFile(dir + "/b");
  ASSERT_TRUE(WriteFileAtomically(dir + "/a", "A"));
  ASSERT_TRUE(WriteFileAtomically(dir + "/b", "B"));
  EXPECT_FALSE(MoveFileTo(dir + "/a", dir + "/b"));
  EXPECT_EQ(ReadWholeFile(dir + "/b"), "B");
  ASSERT_TRUE(RemoveFile(dir + "/b"));
  EXPECT_FALSE(RemoveFile(dir + "/b"));
  ASSERT_TRUE(MoveFileTo(dir + "/a", dir + "/b"));
  EXPECT_FALSE(FileExists(dir + "/a"));
  EXPECT_EQ(ReadWholeFile(dir + "/b"), "A");
}

#if !PW_CONTRACT_FAKE
// The updater sweeps only its own folders: the backend answers "is this mine?" for an entry and
// checks it again on the opened folder before emptying it.
TEST(FileContract, OnlyTheCurrentUsersFoldersAreOwnedAndRemoved) {
  const std::string dir = Backend::Folder("owned");
  const std::string mine = dir + "/mine", theirs = dir + "/theirs";
  ASSERT_TRUE(CreateFolders(mine));
  ASSERT_TRUE(WriteFileAtomically(mine + "/installer", "x"));
  ASSERT_TRUE(CreateFolders(theirs));
  ASSERT_TRUE(WriteFileAtomically(theirs + "/installer", "y"));
  const bool given = Backend::GiveToAnotherUser(theirs);

  std::map<std::string, bool> owned;
  for (const FolderEntry& e : ListFolderEntries(dir)) {
    EXPECT_EQ(e.kind, FolderEntry::Kind::Directory) << e.name;
    owned[e.name] = e.ownedByCurrentUser;
  }
  EXPECT_EQ(owned, (std::map<std::string, bool>{{"mine", true}, {"theirs", !given}}));

  EXPECT_FALSE(RemoveOwnedFolderOfFiles(dir, "../owned"));
  EXPECT_FALSE(RemoveOwnedFolderOfFiles(dir, "missing"));
  EXPECT_TRUE(RemoveOwnedFolderOfFiles(dir, "mine"));
  EXPECT_FALSE(FileExists(mine + "/installer"));
  if (given) {
    EXPECT_FALSE(RemoveOwnedFolderOfFiles(dir, "theirs"));
    EXPECT_EQ(ReadWholeFile(theirs + "/installer"), "y");
    RemoveFile(theirs + "/installer");
  }
}
#endif

// The one read a file's parser waits for: whole, or a reason why not, never more than the
// limit plus one byte taken from it.
TEST(FileContract, ReadFileTextGivesTheWholeFileOrSaysWhyNot) {
  const std::string dir = Backend::Folder("text");
  const std::string path = dir + "/f";
  RemoveFile(path);
  struct Case {
    const char* what;
    std::string content;  // written first unless null-like (see `write`)
    bool write;
    std::uint64_t limit;
    FileReadError error;
  };
  const Case cases[] = {
      {"missing", "", false, 10, FileReadError::CannotOpen},
      {"empty", "", true, 10, FileReadError::None},
      {"exactly the limit", std::string(10, 'x'), true, 10, FileReadError::None},
      {"one byte over", std::string(11, 'x'), true, 10, FileReadError::TooLarge},
      {"bytes of any value", std::string("a\0\r\n\xFF", 5), true, 5, FileReadError::None},
      {"large", std::string(3 << 20, 'y'), true, 4 << 20, FileReadError::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFile(path);
    if (c.write) {
      ASSERT_TRUE(WriteFileAtomically(path, c.content));
    }
    const FileText got = ReadFileText(path, c.limit);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.ok(), c.error == FileReadError::None);
    EXPECT_EQ(got.text, got.ok() ? c.content : std::string());
  }
  EXPECT_EQ(ReadFileText(dir, 1 << 20).error, FileReadError::NotRegularFile);
}

TEST(FileContract, ReadFileInPiecesHandsOverTheWholeFileInBoundedPieces) {
  const std::string dir = Backend::Folder("pieces");
  const std::string path = dir + "/f";
  std::string content;
  for (int i = 0; content.size() < 300'000; ++i) content += std::to_string(i) + ",";
  ASSERT_TRUE(WriteFileAtomically(path, content));
  std::string got;
  std::size_t largest = 0, calls = 0;
  EXPECT_EQ(ReadFileInPieces(path, 4096,
                             [&](std::string_view piece) {
                               got += piece;
                               largest = std::max(largest, piece.size());
                               ++calls;
                               return true;
                             }),
            FileReadError::None);
  EXPECT_EQ(got, content);
  EXPECT_LE(largest, 4096u);
  EXPECT_GE(calls, content.size() / 4096);
  // The piece function stops the read at once.
  calls = 0;
  EXPECT_EQ(ReadFileInPieces(path, 4096, [&](std::string_view) { return ++calls < 3; }),
            FileReadError::Stopped);
  EXPECT_EQ(calls, 3u);
  auto none = [](std::string_view) { return true; };
  EXPECT_EQ(ReadFileInPieces(dir + "/missing", 4096, none), FileReadError::CannotOpen);
  EXPECT_EQ(ReadFileInPieces(dir, 4096, none), FileReadError::NotRegularFile);
}

#if !PW_CONTRACT_FAKE && !defined(_WIN32)
// A file a user names may be a link to the file (followed); a FIFO there is refused at once
// instead of waiting for a writer that never comes.
TEST(FileContract, ReadFileTextFollowsALinkAndRefusesAFifoWithoutWaiting) {
  const std::string dir = Backend::Folder("special");
  unlink((dir + "/link").c_str());
  unlink((dir + "/fifo").c_str());
  ASSERT_TRUE(WriteFileAtomically(dir + "/target", "linked"));
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
  EXPECT_EQ(ReadFileText(dir + "/link", 100).text, "linked");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadFileText(dir + "/fifo", 100).error, FileReadError::NotRegularFile);
  EXPECT_EQ(ReadFileText("/dev/zero", 100).error, FileReadError::NotRegularFile);
  auto none = [](std::string_view) { return true; };
  EXPECT_EQ(ReadFileInPieces(dir + "/fifo", 100, none), FileReadError::NotRegularFile);
  EXPECT_EQ(ReadFileInPieces(dir + "/link", 100, none), FileReadError::None);
}
#endif

TEST(FileContract, AppendAddsToTheEndAndCreatesTheFile) {
  const std::string path = Backend::Folder("append") + "/log";
  RemoveFile(path);
  ASSERT_TRUE(AppendToFile(path, "one\n"));
  ASSERT_TRUE(AppendToFile(path, "two\n"));
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\n");
  EXPECT_FALSE(AppendToFile(Backend::Folder("append") + "/missing/log", "x"));
}

// --- the message channel --------------------------------------------------------------------

struct ChannelPair {
  std::unique_ptr<IpcListener> listener;
  std::unique_ptr<IpcConnection> client, server;
};

ChannelPair Connect(const std::string& path) {
  ChannelPair p;
  p.listener = ListenIpc(path);
  if (!p.listener) return p;
  p.client = ConnectIpc(path);
  Event quit(Event::Mode::ManualReset);
  if (p.client) p.listener->Accept(quit, p.server);
  return p;
}

TEST(IpcContract, MessagesKeepTheirBoundariesAndTheLimitIsExact) {
  const std::string path = Backend::Folder("ipc1") + "/sock";
  ChannelPair p = Connect(path);
  ASSERT_TRUE(p.server && p.client);
  Event quit(Event::Mode::ManualReset);
  const std::string at(511, 'x'), over(512, 'y');
  for (const std::string* m : {&at, &over, &at}) ASSERT_TRUE(p.client->Send(*m));
  ASSERT_TRUE(p.client->Send("a|b"));
  ASSERT_TRUE(p.client->Send("c"));
  struct Expect {
    IpcConnection::ReadStatus status;
    std::string text;
  } expected[] = {
      {IpcConnection::ReadStatus::Message, at},
      {IpcConnection::ReadStatus::TooLong, ""},  // consumed whole, reported, never cut
      {IpcConnection::ReadStatus::Message, at},
      {IpcConnection::ReadStatus::Message, "a|b"},
      {IpcConnection::ReadStatus::Message, "c"},
  };
  for (const Expect& e : expected) {
    std::string got = "stale";
    EXPECT_EQ(p.server->Read(got, 511, quit), e.status);
    EXPECT_EQ(got, e.text);
  }
  // Both ends are this process (same user, same executable); the other end going is seen as
  // Closed.
  for (IpcConnection* end : {p.server.get(), p.client.get()}) {
    EXPECT_TRUE(end->PeerIsSameUser());
    EXPECT_TRUE(end->PeerIsSameExecutable());
    EXPECT_GT(end->PeerPid(), 0);
  }
  p.client.reset();
  std::string got;
  EXPECT_EQ(p.server->Read(got, 511, quit), IpcConnection::ReadStatus::Closed);
}

TEST(IpcContract, QuitEndsWaitsAndAPathHasOneLiveListener) {
  const std::string path = Backend::Folder("ipc2") + "/sock";
  EXPECT_EQ(ConnectIpc(path), nullptr) << "nobody listens yet";
  ListenError error = ListenError::Failed;
  auto listener = ListenIpc(path, &error);
  ASSERT_TRUE(listener);
  EXPECT_EQ(error, ListenError::None);

  Event quit(Event::Mode::ManualReset);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    quit.Set();
  });
  std::unique_ptr<IpcConnection> none;
  EXPECT_EQ(listener->Accept(quit, none), IpcListener::AcceptStatus::Quit);
  stopper.join();

  auto client = ConnectIpc(path);
  ASSERT_TRUE(client);
  std::string got;
  EXPECT_EQ(client->Read(got, 511, quit), IpcConnection::ReadStatus::Quit);
  client.reset();
  // (The POSIX backend tells a live socket by connecting to it, so this comes last.)
  EXPECT_EQ(ListenIpc(path, &error), nullptr);
  EXPECT_EQ(error, ListenError::InUse);
  listener.reset();
  EXPECT_EQ(ConnectIpc(path), nullptr) << "the listener took its path with it";
}

// --- child processes ------------------------------------------------------------------------

TEST(ProcessContract, ChildrenEndOnTheirOwnOnRequestOrByForce) {
  EXPECT_EQ(SpawnChild(Backend::NoSuchProgram()), nullptr);
  EXPECT_EQ(SpawnChild({}), nullptr);

  auto exits = SpawnChild(Backend::ChildThatExits());
  ASSERT_TRUE(exits);
  const std::int64_t start = NowNs();
  while (!exits->HasEnded() && NowNs() - start < 5000 * kMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(exits->HasEnded());

  auto waits = SpawnChild(Backend::ChildThatWaits());
  ASSERT_TRUE(waits);
  EXPECT_GT(waits->Pid(), 0);
  EXPECT_FALSE(waits->HasEnded());
  waits->Terminate(2000);
  EXPECT_TRUE(waits->HasEnded());

  auto stubborn = SpawnChild(Backend::ChildThatIgnoresTerm());
  ASSERT_TRUE(stubborn);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its trap is in place
  const std::int64_t before = NowNs();
  stubborn->Terminate(100);
  EXPECT_TRUE(stubborn->HasEnded());
  EXPECT_GE(NowNs() - before, 100 * kMs) << "the grace period comes first";
  stubborn->Terminate(100);  // a second request on an ended child does nothing
}

TEST(ProcessContract, UsableProcessorsAreTheOnesTheAffinityAllows) {
  const int all = UsableProcessorCount();
  EXPECT_GE(all, 1);
  // One processor, and two where the process may use more: the answer follows the restriction,
  // not the machine's count.
  for (int count : {1, 2}) {
    if (count > all) continue;
    const std::optional<int> limited = Backend::UsableProcessorsLimitedTo(count);
    ASSERT_TRUE(limited) << "the affinity could not be narrowed to " << count;
    EXPECT_EQ(*limited, count) << "with " << count << " of " << all << " processors allowed";
  }
  EXPECT_EQ(UsableProcessorCount(), all) << "the restriction is lifted again";
}

// --- install records ------------------------------------------------------------------------

std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

TEST(InstallRecordContract, TheUserRecordNamesItsFolderAndWhetherItHoldsThisCopy) {
  if (!Backend::BeginInstallRecords()) {
    GTEST_SKIP() << "this user has an installation recorded; it is left alone";
  }
  const std::string here = Backend::ExecutableFolder();
  struct Case {
    const char* name;
    std::optional<std::string> recorded;
    bool exists, holds;
  };
  const Case cases[] = {
      {"this copy's folder, with a trailing separator", here + "/", true, true},
      {"another folder", here + "/other", true, false},
      {"the folder above", here.substr(0, here.find_last_of('/')), true, false},
      {"no record", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    Backend::RecordUserInstall(c.recorded);
    const InstallRecord r = ReadInstallRecords().user;
    EXPECT_EQ(r.exists, c.exists) << c.name;
    EXPECT_EQ(r.holdsExecutable, c.holds) << c.name;
    EXPECT_EQ(WithoutTrailingSlashes(r.location), WithoutTrailingSlashes(c.recorded.value_or("")))
        << c.name;
  }
  Backend::EndInstallRecords();
}

}  // namespace
}  // namespace pw::platform
