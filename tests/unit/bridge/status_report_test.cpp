#include "bridge/status_report.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace pw {
namespace {

class FakeChild : public platform::ChildProcess {
 public:
  explicit FakeChild(bool* ended, int* terminated = nullptr)
      : ended_(ended), terminated_(terminated) {}
  int Pid() const override { return 1; }
  bool HasEnded() override { return *ended_; }
  void Terminate(int) override {
    if (terminated_) ++*terminated_;
  }

 private:
  bool* ended_;
  int* terminated_;
};

// A US layout's names for the keys these tests use.
struct TestKeyNames final : platform::KeyNames {
  std::string LayoutName(std::uint32_t vk) override {
    if (vk >= 112 && vk <= 123) return "F" + std::to_string(vk - 111);
    if (vk == 32) return "Space";
    if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk));
    return "";
  }
};

std::string Status(EngineState& s, const std::vector<std::string>& restore = {}) {
  static TestKeyNames names;
  platform::SetKeyNameSource(&names);
  MutexLock lock(s.profilesMutex);
  return BuildStatusJson(s, restore);
}

TEST(BuildStatusJson, FreshStartMembersInOrder) {
  EngineState s;
  s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  EXPECT_EQ(Status(s),
            "{\"state\":\"Idle\",\"count\":0,\"restore\":[],\"hkRec\":\"F8\",\"hkPlay\":\"F7\","
            "\"hkAuto\":\"F6\",\"hkKeySpam\":\"F9\",\"hkUnlock\":\"F10\",\"lockOn\":true,"
            "\"unlocked\":true,\"keySpamTargets\":[\"Space\"],\"keySpamChord\":false,\"ksCap\":3,"
            "\"reassigning\":\"\",\"panelHover\":false,\"autoClicking\":false,"
            "\"keySpamming\":false,\"canUndoContinue\":false,\"hotkeyConflicts\":[],"
            "\"autoClickCount\":0,\"keySpamCount\":0,\"autoClickLast\":0,\"keySpamLast\":0,"
            "\"nothingToPlay\":0,\"noKeysToPress\":0,"
            "\"picking\":false,\"canUndoRecord\":false,\"conflict\":null,\"playEvent\":0,"
            "\"playEvents\":0,\"playPass\":0,\"playRepeat\":1,\"playLoop\":false,"
            "\"playElapsedMs\":0,\"playTotalMs\":0,\"playPaused\":false,"
            "\"autoCountdownMs\":0,\"keySpamCountdownMs\":0,\"playCountdownMs\":0}");
}

TEST(BuildStatusJson, StateTargetsReassignAndCount) {
  EngineState s;
  s.profiles.push_back(Profile{"a", "", {}});
  s.profiles.push_back(Profile{"b", "", std::vector<UnifiedEvent>(3)});
  s.currentProfile = 1;
  s.recording = true;
  s.playing = true;  // recording wins
  s.keySpamTargets[0] = 'A';
  s.keySpamTargets[1] = 'B';
  s.keySpamTargetCount = 2;
  s.keySpamChord = true;
  s.reassignSlot = kReassignKeySpamTarget;
  const std::string j = Status(s, {"panel-spammer", "panel-ui"});
  EXPECT_NE(
      j.find("{\"state\":\"Recording\",\"count\":3,\"restore\":[\"panel-spammer\",\"panel-ui\"],"),
      std::string::npos)
      << j;
  EXPECT_NE(j.find("\"keySpamTargets\":[\"A\",\"B\"],\"keySpamChord\":true,"), std::string::npos)
      << j;
  EXPECT_NE(j.find("\"reassigning\":\"keyspamtarget\","), std::string::npos) << j;

  s.recording = false;
  EXPECT_EQ(Status(s).rfind("{\"state\":\"Playing\"", 0), 0u);
  s.reassignSlot = 9;
  EXPECT_NE(Status(s).find("\"reassigning\":\"\","), std::string::npos);
  s.hkRec = 0xE8;  // a code without a name on the layout
  EXPECT_NE(Status(s).find("\"hkRec\":\"Key[232]\","), std::string::npos);
}

TEST(BuildStatusJson, LiveCountsCloseTheObject) {
  EngineState s;
  s.profiles.push_back(Profile{"a", "", {}});
  s.autoClicking = true;
  s.autoClickCount = 1234;
  s.keySpamCount = 7;
  const std::string j = Status(s);
  EXPECT_NE(j.find("\"autoClicking\":true,"), std::string::npos) << j;
  EXPECT_EQ(j.substr(j.find("\"hotkeyConflicts\"")),
            "\"hotkeyConflicts\":[],\"autoClickCount\":1234,\"keySpamCount\":7,"
            "\"autoClickLast\":0,\"keySpamLast\":0,\"nothingToPlay\":0,\"noKeysToPress\":0,"
            "\"picking\":false,\"canUndoRecord\":false,"
            "\"conflict\":null,\"playEvent\":0,\"playEvents\":0,\"playPass\":0,"
            "\"playRepeat\":1,\"playLoop\":false,\"playElapsedMs\":0,\"playTotalMs\":0,"
            "\"playPaused\":false,"
            "\"autoCountdownMs\":0,\"keySpamCountdownMs\":0,\"playCountdownMs\":0}");
}

// The playback's progress closes the object, for scripts; none is reported once it ended.
TEST(BuildStatusJson, PlaybackProgressAfterEverythingElse) {
  EngineState s;
  s.profiles.push_back(Profile{"a", "", {}});
  s.playing = true;
  s.playPaused = true;
  s.playEventIndex = 12;
  s.playEventCount = 40;
  s.playPassNumber = 2;
  s.playRepeatTimes = 3;
  s.playElapsedMs = 4'100;
  s.playTotalMs = 10'000;
  const std::string tail =
      "\"conflict\":null,\"playEvent\":12,\"playEvents\":40,\"playPass\":2,"
      "\"playRepeat\":3,\"playLoop\":false,\"playElapsedMs\":4100,\"playTotalMs\":10000,"
      "\"playPaused\":true,"
      "\"autoCountdownMs\":0,\"keySpamCountdownMs\":0,\"playCountdownMs\":0}";
  std::string j = Status(s);
  EXPECT_EQ(j.substr(j.find("\"conflict\"")), tail) << j;
  s.playing = false;  // the player keeps its last figures; the status does not
  j = Status(s);
  EXPECT_EQ(j.substr(j.find("\"conflict\"")),
            "\"conflict\":null,\"playEvent\":0,\"playEvents\":0,\"playPass\":0,"
            "\"playRepeat\":3,\"playLoop\":false,\"playElapsedMs\":0,\"playTotalMs\":0,"
            "\"playPaused\":false,"
            "\"autoCountdownMs\":0,\"keySpamCountdownMs\":0,\"playCountdownMs\":0}")
      << j;
}

TEST(BuildStatusJson, UndoContinueNeedsTheUntouchedSnapshot) {
  EngineState s;
  UnifiedEvent e;
  e.time = 0.5;
  s.profiles.push_back(Profile{"a", "", {e}});
  s.snapshotEvents = {e};
  s.restoreProfile = 0;
  EXPECT_NE(Status(s).find("\"canUndoContinue\":true"), std::string::npos);
  s.profiles[0].events[0].time = 0.6;  // edited since
  EXPECT_NE(Status(s).find("\"canUndoContinue\":false"), std::string::npos);
}

TEST(ReapEndedPanels, ReportsEachEndedPanelOnceAndClearsHover) {
  EngineState s;
  bool uiEnded = false, spamEnded = false;
  PanelRegistry panels;
  panels["panel-ui"] = std::make_unique<FakeChild>(&uiEnded);
  panels["panel-spammer"] = std::make_unique<FakeChild>(&spamEnded);
  s.panelHover = true;
  EXPECT_TRUE(ReapEndedPanels(s, panels).empty());
  EXPECT_TRUE(s.panelHover.load());

  uiEnded = spamEnded = true;
  EXPECT_EQ(ReapEndedPanels(s, panels), (std::vector<std::string>{"panel-spammer", "panel-ui"}));
  EXPECT_FALSE(s.panelHover.load());
  EXPECT_TRUE(panels.empty());
  EXPECT_TRUE(ReapEndedPanels(s, panels).empty());
}

TEST(TerminatePanelProcesses, EndsEveryEntry) {
  bool ended = false;
  int terminated = 0;
  PanelRegistry panels;
  panels["panel-ui"] = std::make_unique<FakeChild>(&ended, &terminated);
  panels["panel-tracker"] = std::make_unique<FakeChild>(&ended, &terminated);
  TerminatePanelProcesses(panels);
  EXPECT_EQ(terminated, 2);
  EXPECT_TRUE(panels.empty());
}

TEST(DesktopInfoJson, NamesTheDesktopItsMissingFeaturesAndTheNotice) {
  EXPECT_EQ(DesktopInfoJson("x11", {}, ""), "{\"desktop\":\"x11\",\"missing\":[],\"notice\":\"\"}");
  platform::DesktopCapabilities caps;
  caps.swallowSingleKey = false;
  caps.placeWindows = false;
  const std::vector<std::string> missing = platform::MissingFeatures(caps);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(DesktopInfoJson("way\"land", caps, "say \"this\""),
            "{\"desktop\":\"way\\\"land\",\"missing\":[\"" + missing[0] + "\",\"" + missing[1] +
                "\"],\"notice\":\"say \\\"this\\\"\"}");
}

}  // namespace
}  // namespace pw
