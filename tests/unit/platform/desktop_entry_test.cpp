// The Linux install record: what a desktop entry says about where the program is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/desktop_entry.h"

namespace pw::platform::posix {
namespace {

namespace fs = std::filesystem;

class DesktopEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("pw-desktop-entry-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& text) {
    const std::string path = (dir_ / "e.desktop").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

TEST_F(DesktopEntryTest, LocationIsThePathKeyOfTheMainGroup) {
  struct Case {
    const char* name;
    std::string text;
    std::string location;
  };
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nPath=/opt/Pulsewright\n", "/opt/Pulsewright"},
      {"blanks and escapes", "[Desktop Entry]\r\nPath = /opt/My\\sApps/P\\\\w \r\n",
       "/opt/My Apps/P\\w"},
      {"byte-order mark", "\xEF\xBB\xBF[Desktop Entry]\nPath=/opt/p\n", "/opt/p"},
      {"other group first", "[Desktop Action x]\nPath=/wrong\n[Desktop Entry]\nPath=/right\n",
       "/right"},
      {"only in another group", "[Desktop Entry]\nName=P\n[Other]\nPath=/wrong\n", ""},
      {"similar key", "[Desktop Entry]\nPaths=/wrong\nPath[de]=/wrong\n", ""},
      {"a comment", "[Desktop Entry]\n# Path=/wrong\nPath=/right\n", "/right"},
  };
  for (const Case& c : cases) {
    const InstallRecord r = ReadDesktopEntryRecord(Write(c.text), "/somewhere");
    EXPECT_TRUE(r.exists) << c.name;
    EXPECT_EQ(r.location, c.location) << c.name;
    EXPECT_FALSE(r.holdsExecutable) << c.name;
  }
}

TEST_F(DesktopEntryTest, MissingOrNotAFileIsNoRecord) {
  for (const std::string& path :
       {(dir_ / "missing.desktop").string(), dir_.string(), std::string()}) {
    const InstallRecord r = ReadDesktopEntryRecord(path, "/opt/Pulsewright");
    EXPECT_FALSE(r.exists) << path;
    EXPECT_FALSE(r.holdsExecutable) << path;
  }
}

TEST_F(DesktopEntryTest, HoldsTheExecutableWhenThePathsMatchWithoutTrailingSlashes) {
  struct Case {
    const char* location;
    const char* executableDir;
    bool holds;
  };
  const Case cases[] = {
      {"/opt/Pulsewright", "/opt/Pulsewright", true},
      {"/opt/Pulsewright/", "/opt/Pulsewright", true},
      {"/opt/Pulsewright", "/opt/Pulsewright//", true},
      {"/opt/pulsewright", "/opt/Pulsewright", false},  // letter case counts on Linux
      {"/opt/Pulsewright/bin", "/opt/Pulsewright", false},
      {"/opt", "/opt/Pulsewright", false},
  };
  for (const Case& c : cases) {
    const std::string path = Write(std::string("[Desktop Entry]\nPath=") + c.location + "\n");
    EXPECT_EQ(ReadDesktopEntryRecord(path, c.executableDir).holdsExecutable, c.holds)
        << c.location << " vs " << c.executableDir;
  }
  // An entry without a location holds nothing, whatever the executable's folder.
  EXPECT_FALSE(ReadDesktopEntryRecord(Write("[Desktop Entry]\nName=P\n"), "").holdsExecutable);
}

}  // namespace
}  // namespace pw::platform::posix
