// appsettings.txt, the getAppSettings object and the three setters, placement capture and the
// launch-at-login entry.
#include <gtest/gtest.h>

#include "persistence/persistence.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support.h"

namespace pw {
namespace {

using test::EnvOverride;
using test::ScratchDir;

constexpr char kDefaultJson[] =
    "{\"alwaysOnTop\":false,\"launchOnStartup\":false,\"startMinimized\":false,"
    "\"hotkeysEnabled\":true,\"hotkeyLock\":true,\"disableAnimations\":false,"
    "\"showWarnings\":true,\"seenWarnings\":[],\"minimizedPanels\":[],\"panelOrder\":[]}";

TEST(AppSettingsFile, LinesAreReadByTheirRules) {
  struct Case {
    const char* text;
    std::function<void(const AppSettings&, const EngineState&)> check;
  } cases[] = {
      {"alwaysOnTop=true\n", [](auto& a, auto&) { EXPECT_FALSE(a.alwaysOnTop); }},
      {"alwaysOnTop=1\n", [](auto& a, auto&) { EXPECT_TRUE(a.alwaysOnTop); }},
      {"alwaysOnTop= 1\nstartMinimized=1 \n",
       [](auto& a, auto&) {
         EXPECT_FALSE(a.alwaysOnTop);
         EXPECT_FALSE(a.startMinimized);
       }},
      {"hotkeysEnabled=0\r\nhotkeyLockOn=0\r\nstopToolsWithMacro=0\r\n",
       [](auto&, auto& s) {
         EXPECT_FALSE(s.hotkeysEnabled.load());
         EXPECT_FALSE(s.hotkeyLockOn.load());
         EXPECT_FALSE(s.stopToolsWithMacro.load());
       }},
      {"windowX=abc\nwindowY=33\n",
       [](auto& a, auto&) {
         EXPECT_EQ(a.windowX, 0);
         EXPECT_FALSE(a.positionKnown);  // a windowY line alone does not make it known
         EXPECT_EQ(a.windowY, 33);       // and later lines are still read
       }},
      {"windowX=12px\n",
       [](auto& a, auto&) {
         EXPECT_EQ(a.windowX, 12);
         EXPECT_TRUE(a.positionKnown);
       }},
      {"windowWidth=99999999999\nwindowHeight=-20\n",
       [](auto& a, auto&) {
         EXPECT_EQ(a.windowWidth, 420);
         EXPECT_EQ(a.windowHeight, -20);
       }},
      {"panelOrder=panel-ui,panel-ui\n", [](auto& a, auto&) { EXPECT_TRUE(a.panelOrder.empty()); }},
      {"panelOrder=,panel-ui,\n",
       [](auto& a, auto&) { EXPECT_EQ(a.panelOrder, std::vector<std::string>{"panel-ui"}); }},
      {"panelOrder=panel-tracker,panel-ui\npanelOrder=\n",
       [](auto& a, auto&) {
         EXPECT_TRUE(a.panelOrder.empty());  // later lines win; an empty order parses
       }},
      {"panelOrder=panel-tracker,Panel-ui\n",
       [](auto& a, auto&) { EXPECT_TRUE(a.panelOrder.empty()); }},
      {"minimizedPanels=panel-ui,bogus\n",
       [](auto& a, auto&) { EXPECT_EQ(a.minimizedPanels, std::set<std::string>{"panel-ui"}); }},
      {"seenWarnings=b,,a,b\n",
       [](auto& a, auto&) {
         EXPECT_EQ(a.seenWarnings, (std::set<std::string>{"a", "b"}));
       }},
      {"showWarnings\n=1\nShowWarnings=0\nshowWarnings =0\n",
       [](auto& a, auto&) {
         EXPECT_TRUE(a.showWarnings);  // no "=", empty key, other case, trailing blank
       }},
  };
  for (const Case& c : cases) {
    AppSettings a;
    EngineState s;
    ApplyAppSettingsText(a, s, c.text);
    SCOPED_TRACE(c.text);
    c.check(a, s);
  }
}

TEST(AppSettingsFile, WrittenAsSixteenLinesAndReadBack) {
  AppSettings a;
  EngineState s;
  EXPECT_EQ(BuildAppSettingsText(a, s),
            "alwaysOnTop=0\r\nlaunchOnStartup=0\r\nstartMinimized=0\r\nhotkeysEnabled=1\r\n"
            "hotkeyLockOn=1\r\nstopToolsWithMacro=1\r\ndisableAnimations=0\r\nshowWarnings=1\r\n"
            "seenWarnings=\r\nminimizedPanels=\r\npanelOrder=\r\nwindowX=0\r\nwindowY=0\r\n"
            "windowWidth=420\r\nwindowHeight=560\r\nwindowMaximized=0\r\n");
  a.seenWarnings.insert("b");
  a.seenWarnings.insert("a");
  a.panelOrder = {"panel-tracker", "panel-ui"};
  a.windowX = -1920;
  a.windowMaximized = true;
  s.stopToolsWithMacro = false;
  const std::string text = BuildAppSettingsText(a, s);
  EXPECT_NE(text.find("seenWarnings=a,b\r\n"), std::string::npos);
  AppSettings b;
  EngineState t;
  ApplyAppSettingsText(b, t, text);
  EXPECT_EQ(BuildAppSettingsText(b, t), text);
  EXPECT_TRUE(b.positionKnown);
}

// Every page-function test runs on its own data and config folders and fresh settings.
class AppSettingsPage : public ::testing::Test {
 protected:
  void SetUp() override { appSettings = AppSettings{}; }
  void TearDown() override { appSettings = AppSettings{}; }
  std::string File() const { return data_ / "Pulsewright/appsettings.txt"; }
  std::string FileText() const { return test::Slurp(File()); }

  ScratchDir data_;
  ScratchDir config_;
  EnvOverride local_{"LOCALAPPDATA", data_.path()};
  EnvOverride xdg_{"XDG_CONFIG_HOME", config_.path()};
  EngineState s_;
};

TEST_F(AppSettingsPage, DefaultObjectIsExact) { EXPECT_EQ(GetAppSettingsJson(s_), kDefaultJson); }

TEST_F(AppSettingsPage, ListItemsAreQuotedAndOrdered) {
  // A hand-edited file can hold what the page could never send.
  ApplyAppSettingsText(appSettings, s_,
                       "seenWarnings=b,a\"]}x\\\npanelOrder=panel-tracker,panel-ui\n");
  const std::string json = GetAppSettingsJson(s_);
  EXPECT_NE(json.find("\"seenWarnings\":[\"a\\\"]}x\\\\\",\"b\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"panelOrder\":[\"panel-tracker\",\"panel-ui\"]"), std::string::npos);
}

TEST_F(AppSettingsPage, SetAppSettingRules) {
  SetAppSetting(s_, "showWarnings,0");
  EXPECT_FALSE(appSettings.showWarnings);
  EXPECT_NE(FileText().find("showWarnings=0\r\n"), std::string::npos);

  std::filesystem::remove(File());
  SetAppSetting(s_, "showWarnings,1,x");  // three items: nothing, not even a save
  EXPECT_FALSE(appSettings.showWarnings);
  EXPECT_FALSE(test::Exists(File()));
  SetAppSetting(s_, "showWarnings");
  EXPECT_FALSE(test::Exists(File()));

  SetAppSetting(s_, "noSuchKey,1");  // unknown key: still saved
  EXPECT_TRUE(test::Exists(File()));

  SetAppSetting(s_, "min:panel-tracker,1");
  EXPECT_EQ(appSettings.minimizedPanels, std::set<std::string>{"panel-tracker"});
  SetAppSetting(s_, "min:panel-tracker,0");
  EXPECT_TRUE(appSettings.minimizedPanels.empty());
  std::filesystem::remove(File());
  SetAppSetting(s_, "min:nothing,1");
  EXPECT_TRUE(appSettings.minimizedPanels.empty());
  EXPECT_TRUE(test::Exists(File()));

  SetAppSetting(s_, "hotkeysEnabled,true");  // only "1" is true
  EXPECT_FALSE(s_.hotkeysEnabled.load());
  s_.unlocked = false;
  SetAppSetting(s_, "hotkeyLock,0");
  EXPECT_FALSE(s_.hotkeyLockOn.load());
  EXPECT_TRUE(s_.unlocked.load());
  EXPECT_NE(FileText().find("hotkeyLockOn=0\r\n"), std::string::npos);

  std::vector<bool> topmost;
  SetAppSetting(s_, "alwaysOnTop,1", [&](bool on) { topmost.push_back(on); });
  SetAppSetting(s_, "alwaysOnTop,0", [&](bool on) { topmost.push_back(on); });
  EXPECT_EQ(topmost, (std::vector<bool>{true, false}));
}

TEST_F(AppSettingsPage, LaunchOnStartupWritesAndRemovesTheAutostartEntry) {
  const std::string entry = config_ / "autostart/Pulsewright.desktop";
  EXPECT_EQ(platform::LaunchAtLoginEntryPath(), entry);
  SetAppSetting(s_, "launchOnStartup,1");
  EXPECT_TRUE(appSettings.launchOnStartup);
  const std::string text = test::Slurp(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("Exec=\"" + platform::ExecutablePath() + "\"\n"), std::string::npos);
  SetAppSetting(s_, "launchOnStartup,0");
  EXPECT_FALSE(test::Exists(entry));

  // At start-up the entry follows the file.
  test::Spit(File(), "launchOnStartup=1\n");
  LoadAppSettingsAtStartup(s_);
  EXPECT_TRUE(test::Exists(entry));
  appSettings = AppSettings{};
  test::Spit(File(), "launchOnStartup=0\n");
  LoadAppSettingsAtStartup(s_);
  EXPECT_FALSE(test::Exists(entry));
}

TEST_F(AppSettingsPage, SetPanelOrderSavesOnlyAValidOrder) {
  SetPanelOrder(s_, "panel-ui,panel-ui");
  EXPECT_FALSE(test::Exists(File()));
  SetPanelOrder(s_, "panel-tracker,nope");
  EXPECT_FALSE(test::Exists(File()));
  SetPanelOrder(s_, "panel-keyspam,panel-ui");
  EXPECT_EQ(appSettings.panelOrder, (std::vector<std::string>{"panel-keyspam", "panel-ui"}));
  EXPECT_NE(FileText().find("panelOrder=panel-keyspam,panel-ui\r\n"), std::string::npos);
}

TEST_F(AppSettingsPage, MarkWarningSeenKeepsTheWholeTextAndSavesOnce) {
  MarkWarningSeen(s_, "");
  EXPECT_FALSE(test::Exists(File()));
  MarkWarningSeen(s_, "recorder,intro");
  EXPECT_EQ(appSettings.seenWarnings, std::set<std::string>{"recorder,intro"});
  ASSERT_TRUE(test::Exists(File()));
  std::filesystem::remove(File());
  MarkWarningSeen(s_, "recorder,intro");  // already there: no rewrite
  EXPECT_FALSE(test::Exists(File()));
}

TEST_F(AppSettingsPage, PlacementCaptureMakesThePositionKnownAndSaves) {
  CaptureWindowPlacement(-300, 40, 800, 600, true);
  EXPECT_TRUE(appSettings.positionKnown);
  AppSettings back;
  EngineState t;
  LoadAppSettings(back, t, File());
  EXPECT_EQ(back.windowX, -300);
  EXPECT_EQ(back.windowY, 40);
  EXPECT_EQ(back.windowWidth, 800);
  EXPECT_EQ(back.windowHeight, 600);
  EXPECT_TRUE(back.windowMaximized);
  EXPECT_TRUE(back.positionKnown);
}

TEST_F(AppSettingsPage, UnwritableFileKeepsTheValuesInMemory) {
  std::filesystem::create_directories(data_ / "Pulsewright");
  test::Spit(File(), "showWarnings=1\r\n");
  test::LockedDir locked(data_ / "Pulsewright");
  if (!locked.locked()) GTEST_SKIP() << "cannot make a folder read-only here";
  SetAppSetting(s_, "showWarnings,0");
  EXPECT_FALSE(appSettings.showWarnings);
  EXPECT_EQ(FileText(), "showWarnings=1\r\n");
}

}  // namespace
}  // namespace pw
