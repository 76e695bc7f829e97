// The real program's use of its files: the session migrated, loaded and saved at shutdown, the
// autosave, and the launch-at-login entry following appsettings.txt.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "xvfb.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

struct SessionLifecycle : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    fs::create_directories(Dir());
  }
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + x.display(), "LOCALAPPDATA=" + data.path(),
            "XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + config.path()};
  }
  std::string Dir() const { return data.path() + "/Pulsewright"; }
  // Runs the program until it is up, then ends it the way a desktop session does.
  void RunBriefly(int upMs = 1500) {
    Process app({PW_EXECUTABLE}, Env());
    WaitFor([] { return false; }, upMs);
    ASSERT_TRUE(app.Running());
    app.Signal(SIGTERM);
    ASSERT_EQ(app.Wait(10000), 0);
  }
  Xvfb x;
  TempDir data, runtime, config;
};

TEST_F(SessionLifecycle, FreshStartSavesTheDefaultProfileAtShutdown) {
  RunBriefly();
  const std::string text = ReadFile(Dir() + "/session.dat");
  EXPECT_EQ(text.rfind("SETTINGS:", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nCURRENT:0\r\nPROFILE:Default Tracking Profile\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir() + "/session.dat.tmp"));
}

TEST_F(SessionLifecycle, OlderSessionIsMovedLoadedAndGetsTheDefaultProfile) {
  // An older build's file: a 23-field settings line and one profile of its own.
  WriteFile(Dir() + "/session.pwrmacro",
            "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117\r\n"
            "CURRENT:0\r\n"
            "PROFILE:Work\r\n"
            "3,0.5,0,0,0,65,1,0\r\n"
            "3,0.75,0,0,0,65,0,0\r\n");
  RunBriefly();
  EXPECT_FALSE(fs::exists(Dir() + "/session.pwrmacro"));
  const std::string text = ReadFile(Dir() + "/session.dat");
  // hkRec (field 20) came through; the built-in profile went in front and Work stayed current.
  EXPECT_EQ(text.rfind("SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117,", 0), 0u)
      << text;
  EXPECT_NE(text.find("\r\nCURRENT:1\r\nPROFILE:Default Tracking Profile\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("PROFILE:Work\r\nPROFILESETTINGS:0,0,1,0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n3,0.5,0,0,0,65,1,0\r\n3,0.75,0,0,0,65,0,0\r\n"), std::string::npos);
}

TEST_F(SessionLifecycle, AutosaveRunsAndLaunchAtLoginFollowsTheSettingsFile) {
  const std::string entry = config.path() + "/autostart/Pulsewright.desktop";
  WriteFile(Dir() + "/appsettings.txt", "launchOnStartup=1\r\n");
  Process app({PW_EXECUTABLE}, Env());
  // No shutdown yet: the file appears through the 5-second autosave.
  EXPECT_TRUE(WaitFor([&] { return fs::exists(Dir() + "/session.dat"); }, 9000));
  const std::string desktop = ReadFile(entry);
  EXPECT_NE(desktop.find("Exec=\"" + fs::canonical(PW_EXECUTABLE).string() + "\"\n"),
            std::string::npos)
      << desktop;
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);

  // Turned off in the file, the next start removes the entry.
  WriteFile(Dir() + "/appsettings.txt", "launchOnStartup=0\r\n");
  RunBriefly();
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace pw::test
