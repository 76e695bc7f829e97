// session.dat and appsettings.txt kept elsewhere through a symbolic link: a link of the user in
// the private data folder to a regular file of the user is followed, read and written beside
// its target; any other link is moved aside with a sentence for the user.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "persistence/persistence.h"
#include "support.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::EnvOverride;
using test::ScratchDir;
using test::Slurp;
using test::Spit;

struct DataFileLinks : ::testing::Test {
  void SetUp() override {
    savedSessionPath = sessionStore.path;
    savedSettings = appSettings;
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    fs::create_directories(synced / "sync");
  }
  void TearDown() override {
    sessionStore.path = savedSessionPath;
    appSettings = savedSettings;
  }
  std::string Folder() const { return data / "Pulsewright"; }
  std::string InFolder(const std::string& name) const { return Folder() + "/" + name; }
  std::vector<std::string> Migrate() {
    EnvOverride local("LOCALAPPDATA", data.path());
    return MigrateDataFiles();
  }
  static std::string Session(const std::string& name) {
    return "SETTINGS:\r\nCURRENT:0\r\nPROFILE:" + name + "\r\n";
  }

  ScratchDir data, synced;
  EngineState s;
  std::string savedSessionPath;
  AppSettings savedSettings;
};

TEST_F(DataFileLinks, OwnLinkToOwnFileIsFollowedAndWrittenBesideItsTarget) {
  const std::string session = synced / "sync/session.dat";
  const std::string settings = synced / "sync/appsettings.txt";
  Spit(session, Session("Synced"));
  Spit(settings, "showWarnings=0\r\n");
  fs::create_symlink(session, InFolder("session.dat"));
  // A relative link works the same.
  fs::create_symlink(fs::relative(settings, Folder()), InFolder("appsettings.txt"));

  EXPECT_TRUE(Migrate().empty());
  ASSERT_TRUE(LoadSession(s));
  {
    MutexLock lock(s.profilesMutex);
    ASSERT_EQ(s.profiles.size(), 1u);
    EXPECT_EQ(s.profiles[0].name, "Synced");
    s.profiles[0].name = "Saved through the link";
  }
  LoadAppSettingsAtStartup(s);
  EXPECT_FALSE(appSettings.showWarnings);

  SaveSession(s);
  MarkWarningSeen(s, "macro-loop");
  for (const char* name : {"session.dat", "appsettings.txt"}) {
    EXPECT_TRUE(fs::is_symlink(InFolder(name))) << name << ": the link was replaced";
  }
  EXPECT_NE(Slurp(session).find("PROFILE:Saved through the link"), std::string::npos);
  EXPECT_NE(Slurp(settings).find("seenWarnings=macro-loop"), std::string::npos);
  EXPECT_NE(Slurp(settings).find("showWarnings=0"), std::string::npos);
  // Beside the targets: the two files and the session's backup, no temporary file left over.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(synced / "sync")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"appsettings.txt", "session.dat", "session.dat.bak"}));
}

TEST_F(DataFileLinks, AnyOtherLinkIsKeptAsideWithASentence) {
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(DataFileLinks&, const std::string& link)> make;
    const char* reason;
  } cases[] = {
      {"dangling", false,
       [](DataFileLinks& t, const std::string& link) {
         fs::create_symlink(t.synced / "sync/missing.dat", link);
       },
       "names no file"},
      {"to a folder", false,
       [](DataFileLinks& t, const std::string& link) {
         fs::create_symlink(t.synced / "sync", link);
       },
       "not a plain file"},
      {"in a folder others may change", false,
       [](DataFileLinks& t, const std::string& link) {
         Spit(t.synced / "sync/x", "x");
         fs::create_symlink(t.synced / "sync/x", link);
         fs::permissions(t.Folder(), fs::perms::group_write, fs::perm_options::add);
       },
       "other users may change"},
      {"to a file of another user", true,
       [](DataFileLinks& t, const std::string& link) {
         Spit(t.synced / "sync/x", "x");
         ASSERT_EQ(chown((t.synced / "sync/x").c_str(), 65534, 65534), 0);
         fs::create_symlink(t.synced / "sync/x", link);
       },
       "file of another user"},
      {"owned by another user", true,
       [](DataFileLinks& t, const std::string& link) {
         Spit(t.synced / "sync/x", "x");
         fs::create_symlink(t.synced / "sync/x", link);
         ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::replace);
    const std::string link = InFolder("session.dat");
    c.make(*this, link);
    const fs::path pointsAt = fs::read_symlink(link);

    const std::vector<std::string> notices = Migrate();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("session.dat"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(c.reason), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("session.dat.refused-link"), std::string::npos) << notices[0];
    // The link is kept, moved aside; the program's own file takes its place.
    ASSERT_TRUE(fs::is_symlink(InFolder("session.dat.refused-link")));
    EXPECT_EQ(fs::read_symlink(InFolder("session.dat.refused-link")), pointsAt);
    EXPECT_EQ(sessionStore.path, link);
    SaveSession(s);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  }
}

}  // namespace
}  // namespace pw
#endif
