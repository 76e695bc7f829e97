// Where the data folder is, and the start-up moves of older files into it.
#include <gtest/gtest.h>

#include "persistence/persistence.h"
#include "support.h"

namespace pw {
namespace {

using test::EnvOverride;
using test::Exists;
using test::ScratchDir;
using test::Slurp;
using test::Spit;

TEST(DataFolder, PathFollowsTheEnvironment) {
  // Without LOCALAPPDATA a Linux desktop's data home comes from XDG_DATA_HOME, then HOME;
  // Windows has no such fallback, so those rows hold for POSIX systems only.
  struct Case {
    std::optional<std::string> local, xdg, home;
    std::string expected;
    bool posixOnly = false;
  } cases[] = {
      {"/a/local", "/x/data", "/h", "/a/local/Pulsewright"},
      {"/a/local/", std::nullopt, std::nullopt, "/a/local/Pulsewright"},
      {std::nullopt, "/x/data", "/h", "/x/data/Pulsewright", true},
      {"", "/x/data", "/h", "/x/data/Pulsewright", true},
      {std::nullopt, "relative/data", "/h", "/h/.local/share/Pulsewright", true},
      {std::nullopt, std::nullopt, "/h", "/h/.local/share/Pulsewright", true},
      {std::nullopt, std::nullopt, std::nullopt, "./Pulsewright"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.posixOnly) continue;
#endif
    EnvOverride local("LOCALAPPDATA", c.local);
    EnvOverride xdg("XDG_DATA_HOME", c.xdg);
    EnvOverride home("HOME", c.home);
    EXPECT_EQ(DataFolderPath(), c.expected);
  }
}

TEST(DataFolder, FileHelpersCreateTheFolder) {
  ScratchDir dir;
  EnvOverride local("LOCALAPPDATA", dir.path());
  EXPECT_EQ(AppSettingsFilePath(), dir / "Pulsewright/appsettings.txt");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Pulsewright"));
  EXPECT_EQ(StatusFilePath(), dir / "Pulsewright/status.txt");
  EXPECT_EQ(ThemeFilePath(), dir / "Pulsewright/theme.txt");
}

class Migration : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(exe_.path()); }
  std::string Data(const std::string& name) const { return data_ / ("Pulsewright/" + name); }
  std::string Exe(const std::string& name) const { return exe_ / name; }
  std::string Migrate() { return MigrateSessionFile(data_ / "Pulsewright", exe_.path()); }

  ScratchDir data_;
  ScratchDir exe_;
};

TEST_F(Migration, OlderSessionFilesInTheirOrder) {
  // data/session.pwrmacro, then data/session.mcr, then exe/session.mcr; the first found moves.
  std::filesystem::create_directories(data_ / "Pulsewright");
  Spit(Data("session.pwrmacro"), "pwr");
  Spit(Data("session.mcr"), "mcr");
  Spit(Exe("session.mcr"), "exe");
  EXPECT_EQ(Migrate(), Data("session.dat"));
  EXPECT_EQ(Slurp(Data("session.dat")), "pwr");
  EXPECT_FALSE(Exists(Data("session.pwrmacro")));
  EXPECT_EQ(Slurp(Data("session.mcr")), "mcr");

  std::filesystem::remove(Data("session.dat"));
  EXPECT_EQ(Migrate(), Data("session.dat"));
  EXPECT_EQ(Slurp(Data("session.dat")), "mcr");
  EXPECT_TRUE(Exists(Exe("session.mcr")));

  std::filesystem::remove(Data("session.dat"));
  EXPECT_EQ(Migrate(), Data("session.dat"));
  EXPECT_EQ(Slurp(Data("session.dat")), "exe");
  EXPECT_FALSE(Exists(Exe("session.mcr")));
}

TEST_F(Migration, ExistingSessionMovesNothing) {
  std::filesystem::create_directories(data_ / "Pulsewright");
  Spit(Data("session.dat"), "new");
  Spit(Data("session.pwrmacro"), "old");
  EXPECT_EQ(Migrate(), Data("session.dat"));
  EXPECT_EQ(Slurp(Data("session.dat")), "new");
  EXPECT_TRUE(Exists(Data("session.pwrmacro")));
}

TEST_F(Migration, NothingToMoveCreatesTheFolderOnly) {
  EXPECT_EQ(Migrate(), Data("session.dat"));
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "Pulsewright"));
  EXPECT_FALSE(Exists(Data("session.dat")));
}

TEST_F(Migration, FailedMoveKeepsTheOlderFileInUse) {
  std::filesystem::create_directories(data_ / "Pulsewright");
  Spit(Exe("session.mcr"), "exe");
  std::string path;
  {
    test::LockedDir locked(data_ / "Pulsewright");
    if (!locked.locked()) GTEST_SKIP() << "cannot make a folder read-only here";
    path = Migrate();
    EXPECT_EQ(path, Exe("session.mcr"));
    // The session is read from and saved to the older file, in place, for this run.
    EngineState s;
    s.profiles = {Profile{"kept", "", {}}};
    SessionStore store;
    store.path = path;
    EXPECT_EQ(SaveSessionTo(s, store), SaveResult::Written);
    EngineState back;
    ASSERT_TRUE(LoadSessionFrom(back, path));
    EXPECT_EQ(back.profiles[0].name, "kept");
  }
  // The next start tries again, and now succeeds.
  EXPECT_EQ(Migrate(), Data("session.dat"));
  EXPECT_FALSE(Exists(Exe("session.mcr")));
}

TEST_F(Migration, SettingsFilesPreferTheDataFolder) {
  std::filesystem::create_directories(data_ / "Pulsewright");
  Spit(Data("appsettings.txt"), "data");
  Spit(Exe("appsettings.txt"), "exe");
  Spit(Exe("theme.txt"), "dark");
  MigrateSettingsFiles(data_ / "Pulsewright", exe_.path());
  EXPECT_EQ(Slurp(Data("appsettings.txt")), "data");
  EXPECT_EQ(Slurp(Exe("appsettings.txt")), "exe");
  EXPECT_EQ(Slurp(Data("theme.txt")), "dark");
  EXPECT_FALSE(Exists(Exe("theme.txt")));
}

TEST_F(Migration, StaleFilesBesideTheExecutableOnly) {
  std::filesystem::create_directories(data_ / "Pulsewright");
  for (const char* name : {"status.txt", "macroevents.txt"}) {
    Spit(Exe(name), "x");
    Spit(Data(name), "x");
  }
  RemoveStaleFiles(exe_.path());
  EXPECT_FALSE(Exists(Exe("status.txt")));
  EXPECT_FALSE(Exists(Exe("macroevents.txt")));
  EXPECT_TRUE(Exists(Data("status.txt")));
  EXPECT_TRUE(Exists(Data("macroevents.txt")));
  RemoveStaleFiles(exe_.path());  // already gone: nothing to report
}

TEST(MigrationHere, UnsetLocalAppDataUsesTheCurrentDirectoryLast) {
  ScratchDir dir;
  EnvOverride local("LOCALAPPDATA", std::nullopt);
  EnvOverride xdg("XDG_DATA_HOME", std::nullopt);
  EnvOverride home("HOME", std::nullopt);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string saved = sessionStore.path;
  MigrateDataFilesHere();
  EXPECT_EQ(sessionStore.path, "./Pulsewright/session.dat");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Pulsewright"));
  sessionStore.path = saved;
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace pw
