// The real program against a data folder that was tampered with or is plain unlucky: a crash
// while a large session loads, a hang-up, symbolic links and FIFOs in place of its files, and a
// session file that belongs to someone else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "xvfb.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

struct DataFolderSafety : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    fs::create_directories(Dir());
    // A crash the test causes on purpose must not leave a core file behind.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  std::vector<std::string> Env() const {
    return IsolatedProgramEnv(x.display(), data.path(), runtime.path());
  }
  std::string Dir() const { return data.path() + "/Pulsewright"; }
  std::string StatusText() const { return ReadFile(Dir() + "/status.txt"); }
  // The page polls the status: a regular status.txt holding the report means the program's
  // window is up and its UI thread answers.
  bool StatusWritten(int ms = 15000) const {
    return WaitFor(
        [&] {
          return fs::is_regular_file(fs::symlink_status(Dir() + "/status.txt")) &&
                 StatusText().rfind("{\"", 0) == 0;
        },
        ms);
  }
  Xvfb x;
  TempDir data, runtime;
};

// Threads of a process, from /proc; 0 once it is gone.
int ThreadCount(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nThreads:");
  return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 9);
}

// How far the process has read into `path`: the offset of its descriptor, -1 while it has none.
long long ReadOffset(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
    std::error_code ignored;
    if (fs::read_symlink(e.path(), ignored) != path) continue;
    const std::string info = ReadFile(proc + "/fdinfo/" + e.path().filename().string());
    return info.rfind("pos:", 0) == 0 ? std::atoll(info.c_str() + 4) : -1;
  }
  return -1;
}

// The state letter of /proc/PID/stat ('T' once a SIGSTOP took hold).
char ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t at = stat.rfind(')');
  return at == std::string::npos || at + 2 >= stat.size() ? '?' : stat[at + 2];
}

// A session of three million events in the format the program writes, made once.
const std::string& LargeSession() {
  static const std::string text = [] {
    std::string s =
        "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117,0,0,0,1,0,0,120,65,65,0,"
        "0,0,0\r\nCURRENT:0\r\nPROFILE:Default Tracking Profile\r\n";
    s.reserve(s.size() + 3'000'000 * 24);
    for (int i = 0; i < 3'000'000; ++i) {
      s += "0,";
      s += std::to_string(i / 1000);
      s += ".5,";
      s += std::to_string(i % 1920);
      s += ",";
      s += std::to_string(i % 1080);
      s += ",0,0,0,0\r\n";
    }
    return s;
  }();
  return text;
}

struct CrashDuringLoad {
  int signal;
  int percentRead;  // of the session file, when the signal arrives
};

class CrashWhileTheSessionLoads : public DataFolderSafety,
                                  public testing::WithParamInterface<CrashDuringLoad> {};

// The signal is placed by how far the load has read, not by a delay: on a loaded machine a fixed
// delay can land after the load is over. The program is stopped while the test checks that it
// is still loading, so the check and the signal see the same moment.
TEST_P(CrashWhileTheSessionLoads, LeavesTheSessionFileUnchanged) {
  const std::string session = Dir() + "/session.dat";
  WriteFile(session, LargeSession());
  const long long size = static_cast<long long>(LargeSession().size());
  const long long mark = size * GetParam().percentRead / 100;
  Process app({PW_EXECUTABLE}, Env());
  ASSERT_TRUE(WaitFor([&] { return ReadOffset(app.pid(), session) >= mark; }, 20000))
      << "the program never read that far into the session";
  app.Signal(SIGSTOP);
  ASSERT_TRUE(WaitFor([&] { return ProcessState(app.pid()) == 'T'; }, 5000));
  // The worker threads start once the session is loaded; until then only the start-up thread
  // runs.
  const long long offset = ReadOffset(app.pid(), session);
  ASSERT_TRUE(offset >= 0 && offset < size) << "the load was over before the signal";
  ASSERT_LE(ThreadCount(app.pid()), 2) << "the load was over before the signal";
  app.Signal(GetParam().signal);
  app.Signal(SIGCONT);
  EXPECT_EQ(app.Wait(20000), 128 + GetParam().signal);
  EXPECT_EQ(fs::file_size(session), LargeSession().size());
  EXPECT_TRUE(ReadFile(session) == LargeSession()) << "the session file was rewritten";
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashWhileTheSessionLoads,
                         testing::Values(CrashDuringLoad{SIGSEGV, 5}, CrashDuringLoad{SIGSEGV, 60},
                                         CrashDuringLoad{SIGABRT, 30}),
                         [](const auto& info) {
                           return std::string(info.param.signal == SIGSEGV ? "SIGSEGV"
                                                                           : "SIGABRT") +
                                  "_at" + std::to_string(info.param.percentRead) + "percent";
                         });

TEST_F(DataFolderSafety, HangUpSavesTheSessionAndEndsCleanly) {
  Process app({PW_EXECUTABLE}, Env());
  ASSERT_TRUE(StatusWritten());
  app.Signal(SIGHUP);
  EXPECT_EQ(app.Wait(10000), 0);
  EXPECT_NE(ReadFile(Dir() + "/session.dat").find("\r\nPROFILE:Default Tracking Profile\r\n"),
            std::string::npos);
}

TEST_F(DataFolderSafety, SymlinkAtTheStatusFileLeavesItsTargetAlone) {
  TempDir elsewhere;
  const std::string target = elsewhere.path() + "/precious.txt";
  WriteFile(target, "keep me\n");
  fs::create_symlink(target, Dir() + "/status.txt");
  Process app({PW_EXECUTABLE}, Env());
  ASSERT_TRUE(StatusWritten()) << "status.txt did not become a file of its own";
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
  EXPECT_EQ(ReadFile(target), "keep me\n");
  struct stat st {};
  ASSERT_EQ(lstat((Dir() + "/status.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// session.dat and appsettings.txt kept in a synced folder through links of the user: the
// program reads and saves through them and the links stay. A link it does not follow (one that
// names nothing) is kept aside, and the program says so.
TEST_F(DataFolderSafety, OwnLinksAreFollowedAndOtherLinksKeptAsideWithAWord) {
  TempDir synced;
  const std::string session = synced.path() + "/session.dat";
  const std::string settings = synced.path() + "/appsettings.txt";
  WriteFile(session, "SETTINGS:\r\nCURRENT:0\r\nPROFILE:Synced profile\r\n");
  WriteFile(settings, "showWarnings=0\r\n");
  fs::create_symlink(session, Dir() + "/session.dat");
  fs::create_symlink(settings, Dir() + "/appsettings.txt");
  {
    Process app({PW_EXECUTABLE}, Env());
    ASSERT_TRUE(StatusWritten());
    app.Signal(SIGTERM);
    EXPECT_EQ(app.Wait(10000), 0);
  }
  for (const char* name : {"/session.dat", "/appsettings.txt"}) {
    EXPECT_TRUE(fs::is_symlink(Dir() + name)) << name << " was replaced";
  }
  const std::string saved = ReadFile(session);
  EXPECT_NE(saved.find("PROFILE:Synced profile\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("PROFILE:Default Tracking Profile\r\n"), std::string::npos) << saved;
  EXPECT_NE(ReadFile(settings).find("showWarnings=0"), std::string::npos);

  fs::remove(Dir() + "/session.dat");
  fs::remove(Dir() + "/status.txt");  // written again once the second run is up
  fs::create_symlink(synced.path() + "/gone.dat", Dir() + "/session.dat");
  const std::string err = synced.path() + "/err.txt";
  Process app({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PW_EXECUTABLE, err}, Env());
  ASSERT_TRUE(StatusWritten());
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
  EXPECT_TRUE(fs::is_symlink(Dir() + "/session.dat.refused-link"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dir() + "/session.dat")));
  EXPECT_NE(ReadFile(err).find("session.dat.refused-link"), std::string::npos) << ReadFile(err);
}

class FifoInTheDataFolder : public DataFolderSafety,
                            public testing::WithParamInterface<const char*> {};

TEST_P(FifoInTheDataFolder, NeitherHangsTheProgramNorKeepsItFromEnding) {
  ASSERT_EQ(mkfifo((Dir() + "/" + GetParam()).c_str(), 0600), 0);
  Process app({PW_EXECUTABLE}, Env());
  EXPECT_TRUE(StatusWritten()) << "the program did not come up";
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FifoInTheDataFolder,
                         testing::Values("status.txt", "session.dat", "appsettings.txt",
                                         "theme.txt"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// Names in the data folder that begin with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

// What the first save of a run keeps of the file it replaces: a session that loaded whole as
// session.dat.bak, one with lines that could not be read as session.dat.unreadable-<date>.
struct KeptSession {
  const char* name;
  const char* text;
  const char* keptAs;  // prefix of the kept copy's name
  const char* notMade;
};

class FirstSaveOfTheRun : public DataFolderSafety,
                          public testing::WithParamInterface<KeptSession> {};

TEST_P(FirstSaveOfTheRun, KeepsTheFileItReplaces) {
  const std::string original = GetParam().text;
  WriteFile(Dir() + "/session.dat", original);
  for (int run = 0; run < 2; ++run) {
    fs::remove(Dir() + "/status.txt");  // so that it tells when this run is up
    Process app({PW_EXECUTABLE}, Env());
    ASSERT_TRUE(StatusWritten());
    app.Signal(SIGTERM);
    ASSERT_EQ(app.Wait(10000), 0);
    const auto kept = NamesStartingWith(Dir(), GetParam().keptAs);
    ASSERT_EQ(kept.size(), 1u) << "run " << run;
    if (run == 0) {
      EXPECT_TRUE(NamesStartingWith(Dir(), GetParam().notMade).empty());
      EXPECT_EQ(ReadFile(Dir() + "/" + kept[0]), original);
    } else if (std::string(GetParam().keptAs) == "session.dat.bak") {
      // The second run keeps the first run's file: the one it loaded.
      EXPECT_NE(ReadFile(Dir() + "/" + kept[0]), original);
      EXPECT_EQ(ReadFile(Dir() + "/" + kept[0]).rfind("SETTINGS:", 0), 0u);
    }
  }
  EXPECT_NE(ReadFile(Dir() + "/session.dat").find("PROFILE:Work\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, FirstSaveOfTheRun,
    testing::Values(KeptSession{"ReadWhole",
                                "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117\r\n"
                                "CURRENT:0\r\nPROFILE:Work\r\n3,0.5,0,0,0,65,1,0\r\n",
                                "session.dat.bak", "session.dat.unreadable-"},
                    KeptSession{
                        "WithAnUnreadableLine",
                        "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117\r\n"
                        "CURRENT:0\r\nPROFILE:Work\r\n3,0.5,0,0,0,65,1,0\r\n3,half a second\r\n",
                        "session.dat.unreadable-", "session.dat.bak"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFolderSafety, SessionOwnedByAnotherUserIsNotLoaded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string session = Dir() + "/session.dat";
  WriteFile(session,
            "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117\r\nCURRENT:0\r\n"
            "PROFILE:Planted\r\n0,0.5,10,10,0,0,0,0\r\n");
  ASSERT_EQ(chown(session.c_str(), 65534, 65534), 0);
  Process app({PW_EXECUTABLE}, Env());
  ASSERT_TRUE(StatusWritten());
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
  EXPECT_EQ(ReadFile(session).find("Planted"), std::string::npos);
  // Not loaded, but not destroyed either.
  const auto kept = NamesStartingWith(Dir(), "session.dat.unreadable-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(ReadFile(Dir() + "/" + kept[0]).find("PROFILE:Planted"), std::string::npos);
}

}  // namespace
}  // namespace pw::test
