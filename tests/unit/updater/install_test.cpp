// Install scope, installer launch and the start-up sweep of stale download folders, on real
// files and a real child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/posix/desktop_entry.h"
#include "platform/system.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WaitFor;
using test::WriteFile;

const std::string kHex32 = "0123456789abcdef0123456789abcdef";

TEST(InstallScopeTest, DecisionOverTheTwoRecords) {
  using platform::InstallRecord;
  const InstallRecord none;
  const InstallRecord here{true, "/opt/Pulsewright", true};
  const InstallRecord elsewhere{true, "/home/u/apps/Pulsewright", false};
  const InstallRecord noPath{true, "", false};
  struct Case {
    const char* name;
    InstallRecord user, machine;
    const char* scope;
  };
  const Case cases[] = {
      {"user record holds this copy", here, here, "/CURRENTUSER"},
      {"machine record holds this copy", elsewhere, here, "/ALLUSERS"},
      {"only the machine record, holding this copy", none, here, "/ALLUSERS"},
      {"only the user record, holding this copy", here, none, "/CURRENTUSER"},
      {"both records elsewhere", elsewhere, elsewhere, "/ALLUSERS"},
      {"only a user record, elsewhere", elsewhere, none, "/CURRENTUSER"},
      {"only a user record without a path", noPath, none, "/CURRENTUSER"},
      {"only a machine record, elsewhere", none, elsewhere, "/ALLUSERS"},
      {"no record at all", none, none, "/ALLUSERS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseInstallScopeFrom({c.user, c.machine}), c.scope) << c.name;
  }
}

TEST(InstallScopeTest, PerUserEntryNamingTheRunningFolderGivesCurrentUser) {
  test::TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const std::string entry = platform::posix::UserDesktopEntryPath();
  EXPECT_EQ(entry, data.path() + "/applications/Pulsewright.desktop");
  const bool machineEntry =
      platform::posix::ReadDesktopEntryRecord(platform::posix::MachineDesktopEntryPath(), "")
          .exists;
  fs::create_directories(data.path() + "/applications");
  WriteFile(entry, "[Desktop Entry]\nType=Application\nPath=" + platform::ExecutableDir() + "/\n");
  EXPECT_TRUE(platform::ReadInstallRecords().user.holdsExecutable);
  EXPECT_EQ(ChooseInstallScope(), "/CURRENTUSER");
  WriteFile(entry, "[Desktop Entry]\nType=Application\nPath=/elsewhere\n");
  if (!machineEntry) {
    EXPECT_EQ(ChooseInstallScope(), "/CURRENTUSER");
  }
  fs::remove(entry);
  EXPECT_FALSE(platform::ReadInstallRecords().user.exists);
  if (!machineEntry) {
    EXPECT_EQ(ChooseInstallScope(), "/ALLUSERS");
  }
  unsetenv("XDG_DATA_HOME");
}

// An update folder with an installer script that writes its arguments, one a line.
struct FakeDownload {
  explicit FakeDownload(const std::string& root, mode_t mode = 0700) {
    folder = root + "/Pulsewright-update-" + kHex32;
    fs::create_directory(folder);
    installer = folder + "/installer.exe";
    record = root + "/record.txt";
    WriteFile(installer,
              "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$PW_TEST_RECORD.part\"\n"
              "mv \"$PW_TEST_RECORD.part\" \"$PW_TEST_RECORD\"\n");
    chmod(installer.c_str(), mode);
    setenv("PW_TEST_RECORD", record.c_str(), 1);
  }
  ~FakeDownload() { unsetenv("PW_TEST_RECORD"); }
  std::string folder, installer, record;
};

TEST(LaunchInstallerTest, StartsTheFileWithEachSwitchAsOneArgumentAfterTheHook) {
  test::TempDir temp;
  // Blanks and a semicolon in the path would split or run a command under a shell.
  const std::string root = temp.path() + "/a b;touch x";
  fs::create_directory(root);
  FakeDownload d(root);
  test::TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);

  int hookCalls = 0;
  bool recordBeforeHook = true;
  EXPECT_EQ(LaunchInstaller(d.installer,
                            [&] {
                              ++hookCalls;
                              recordBeforeHook = fs::exists(d.record);
                            }),
            "");
  EXPECT_EQ(hookCalls, 1);
  EXPECT_FALSE(recordBeforeHook);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(d.record); }, 5000));
  const std::string expectScope = ChooseInstallScope();
  std::string expected = d.installer + "\n";
  for (const std::string& a : InstallerArguments(expectScope)) expected += a + "\n";
  EXPECT_EQ(ReadFile(d.record), expected);
  EXPECT_EQ(InstallerArguments("/CURRENTUSER"),
            (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-",
                                      "/CLOSEAPPLICATIONS", "/NORESTARTAPPLICATIONS",
                                      "/CURRENTUSER", "/PWRUPDATE=1"}));
  EXPECT_FALSE(fs::exists(root + "/x"));
  EXPECT_TRUE(fs::exists(d.installer)) << "the installer runs from its folder";
  unsetenv("XDG_DATA_HOME");
}

TEST(LaunchInstallerTest, AFileThatCannotRunIsRemovedWithItsFolder) {
  test::TempDir temp;
  FakeDownload d(temp.path(), 0600);
  EXPECT_EQ(LaunchInstaller(d.installer, nullptr), update_messages::kLaunchFailed);
  EXPECT_FALSE(fs::exists(d.folder));
}

TEST(StaleFolderCleanupTest, OnlyOwnRealUpdateFoldersAndTheirPlainFiles) {
  test::TempDir temp;
  const std::string t = temp.path();
  auto folder = [&](const std::string& hex) { return t + "/Pulsewright-update-" + hex; };
  auto filled = [&](const std::string& path) {
    fs::create_directory(path);
    WriteFile(path + "/installer.exe", "x");
    WriteFile(path + "/other", "y");
    return path;
  };

  const std::string stale = filled(folder(kHex32));
  const std::string stale2 = filled(folder(std::string(32, 'f')));
  const std::string withSub = filled(folder(std::string(32, '1')));
  fs::create_directory(withSub + "/sub");
  WriteFile(withSub + "/sub/deep", "z");
  const std::string oddName = filled(t + "/Pulsewright-update-notes");
  const std::string upperHex = filled(folder(std::string(32, 'A')));
  // A symbolic link named like an update folder, to a folder of someone's files.
  const std::string target = filled(t + "/precious");
  const std::string link = folder(std::string(32, '2'));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // A stale folder holding a link to a file outside: the link is not followed, the folder stays.
  const std::string withLink = filled(folder(std::string(32, '3')));
  WriteFile(t + "/outside", "keep");
  ASSERT_EQ(symlink((t + "/outside").c_str(), (withLink + "/link").c_str()), 0);
  // A plain file named like a folder.
  const std::string plain = folder(std::string(32, '4'));
  WriteFile(plain, "file");

  std::string foreign;
  if (geteuid() == 0) {
    foreign = filled(folder(std::string(32, '5')));
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }

  CleanupStaleUpdateFoldersIn(t);

  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale2));
  EXPECT_TRUE(fs::exists(withSub + "/sub/deep"));
  EXPECT_FALSE(fs::exists(withSub + "/installer.exe"));
  EXPECT_TRUE(fs::exists(oddName + "/installer.exe"));
  EXPECT_TRUE(fs::exists(upperHex + "/installer.exe"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target + "/installer.exe"));
  EXPECT_TRUE(fs::exists(target + "/other"));
  EXPECT_TRUE(fs::is_symlink(withLink + "/link"));
  EXPECT_EQ(ReadFile(t + "/outside"), "keep");
  EXPECT_EQ(ReadFile(plain), "file");
  if (foreign.empty()) {
    GTEST_SKIP() << "another user's folder needs root to make (chown); that case was not run";
  }
  EXPECT_TRUE(fs::exists(foreign + "/installer.exe"));
  EXPECT_TRUE(fs::exists(foreign + "/other"));
}

}  // namespace
}  // namespace pw
