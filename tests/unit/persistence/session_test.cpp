// The session file: its exact text, loading older and damaged files, and the writer's rules
// (durable replace, identical saves skipped, busy mutex, unwritable folder).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "engine/tool_settings_text.h"
#include "persistence/persistence.h"
#include "support.h"

namespace pw {
namespace {

using test::ScratchDir;

UnifiedEvent Ev(EventKind kind, double time, int x = 0, int y = 0, unsigned vk = 0, int down = 0) {
  UnifiedEvent e;
  e.kind = kind;
  e.time = time;
  e.x = x;
  e.y = y;
  e.vk = vk;
  e.down = static_cast<std::uint8_t>(down);
  return e;
}

// Two profiles, the second current and holding three events.
void TwoProfiles(EngineState& s) {
  s.profiles = {Profile{kDefaultProfileName, BuildProfileSettings(s), {}},
                Profile{"Work",
                        "1,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,65,65|66,1",
                        {Ev(EventKind::MouseMove, 0.1234567, 10, 20),
                         Ev(EventKind::Key, 12.345678, 0, 0, 65, 1),
                         Ev(EventKind::Key, 1234.5678, 0, 0, 65, 0)}}};
  s.currentProfile = 1;
}

std::string Text(EngineState& s) {
  SessionStore store;
  std::string text;
  EXPECT_TRUE(BuildSessionText(s, store, text));
  return text;
}

TEST(SessionText, TwoProfilesAreWrittenLineByLine) {
  EngineState s;
  TwoProfiles(s);
  const std::string settings = BuildSessionSettings(s);
  EXPECT_EQ(Text(s), "SETTINGS:" + settings +
                         "\r\n"
                         "CURRENT:1\r\n"
                         "PROFILE:Default Tracking Profile\r\n"
                         "PROFILESETTINGS:0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0\r\n"
                         "PROFILE:Work\r\n"
                         "PROFILESETTINGS:1,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,65,65|66,1\r\n"
                         "0,0.123457,10,20,0,0,0,0\r\n"
                         "3,12.3457,0,0,0,65,1,0\r\n"
                         "3,1234.57,0,0,0,65,0,0\r\n");
}

TEST(SessionText, RoundTripGivesTheSameTableWithTimesRounded) {
  EngineState a;
  TwoProfiles(a);
  EngineState b;
  ASSERT_TRUE(ApplySessionText(b, Text(a)));
  ASSERT_EQ(b.profiles.size(), 2u);
  EXPECT_EQ(b.currentProfile.load(), 1);
  EXPECT_EQ(b.profiles[1].name, "Work");
  EXPECT_EQ(b.profiles[1].settings, a.profiles[1].settings);
  ASSERT_EQ(b.profiles[1].events.size(), 3u);
  EXPECT_EQ(b.profiles[1].events[0].time, 0.123457);
  EXPECT_EQ(b.profiles[1].events[1].time, 12.3457);
  EXPECT_EQ(b.profiles[1].events[2].time, 1234.57);
  EXPECT_EQ(b.profiles[1].events[1].vk, 65u);
  // Loading does not apply the profile's settings: the live tools come from the SETTINGS line.
  EXPECT_EQ(b.autoHours.load(), 0);
  EXPECT_EQ(Text(b), Text(a));
}

TEST(SessionText, EmptyProfileSettingsAreFilledForTheCurrentProfileOnLoad) {
  EngineState a;
  a.autoMillis = 321;
  a.profiles = {Profile{"p0", "", {}}, Profile{"p1", "", {}}};
  a.currentProfile = 1;
  const std::string text = Text(a);
  EXPECT_EQ(text.find("PROFILESETTINGS:"), std::string::npos);
  EngineState b;
  ASSERT_TRUE(ApplySessionText(b, text));
  EXPECT_EQ(b.profiles[0].settings, "");
  EXPECT_EQ(b.profiles[1].settings, BuildProfileSettings(b));
  EXPECT_EQ(b.autoMillis.load(), 321);
}

TEST(SessionText, CurrentLineRules) {
  struct Case {
    const char* second;
    int current;
  } cases[] = {{"CURRENT:7", 0}, {"CURRENT:1", 1},   {"CURRENT:-1", 0},
               {"CURRENT:x", 0}, {"CURRENT: 1z", 1}, {"SOMETHING", 0}};
  for (const Case& c : cases) {
    EngineState s;
    const std::string text =
        "SETTINGS:" + BuildSessionSettings(s) + "\n" + c.second + "\nPROFILE:a\nPROFILE:b\n";
    ASSERT_TRUE(ApplySessionText(s, text)) << c.second;
    EXPECT_EQ(s.profiles.size(), 2u);
    EXPECT_EQ(s.currentProfile.load(), c.current) << c.second;
  }
}

TEST(SessionText, NotASessionLeavesTheTable) {
  const char* texts[] = {"", "garbage\nPROFILE:a\n", "SETTINGS:1,2\nCURRENT:0\n",
                         "\xff\xfe\x00\x01"};
  for (const char* t : texts) {
    EngineState s;
    s.profiles = {Profile{"keep", "", {}}};
    EXPECT_FALSE(ApplySessionText(s, t));
    ASSERT_EQ(s.profiles.size(), 1u);
    EXPECT_EQ(s.profiles[0].name, "keep");
  }
}

TEST(SessionText, DamagedLinesAreSkippedOneByOne) {
  EngineState s;
  std::string text = "SETTINGS:" + BuildSessionSettings(s) + "\r\nCURRENT:0\r\n";
  text += "0,1,2,3,0,0,0,0\r\n";  // before any profile: ignored
  text += "PROFILE:a\r\n";
  text += "0,0.5,1,1,0,0,0,0\r\n";
  text += std::string("\x00\x01\x02garbage\r\n", 12);
  text += "4,0.75,0,0,0,0,0,-120\r\n";
  text += "3,0.8,0,0,0,6";  // cut short by a crash of some older writer
  ASSERT_TRUE(ApplySessionText(s, text));
  ASSERT_EQ(s.profiles.size(), 1u);
  ASSERT_EQ(s.profiles[0].events.size(), 2u);
  EXPECT_EQ(s.profiles[0].events[1].wheelDelta, -120);
}

TEST(SessionText, RandomDamageNeverBreaksLoading) {
  EngineState a;
  TwoProfiles(a);
  for (int i = 0; i < 200; ++i)
    a.profiles[0].events.push_back(Ev(EventKind::MouseDelta, i * 0.01, i, -i));
  const std::string good = Text(a);
  std::mt19937 rng(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string text = good;
    switch (round % 3) {
      case 0: text.resize(rng() % text.size()); break;  // truncated
      case 1:                                           // bytes overwritten
        for (int k = 0; k < 20; ++k) text[rng() % text.size()] = static_cast<char>(rng());
        break;
      case 2:  // pure noise
        for (char& c : text) c = static_cast<char>(rng());
        break;
    }
    EngineState s;
    if (ApplySessionText(s, text)) {
      EXPECT_FALSE(s.profiles.empty());
      EXPECT_LT(static_cast<std::size_t>(s.currentProfile.load()), s.profiles.size());
      for (const Profile& p : s.profiles) {
        for (const UnifiedEvent& e : p.events) EXPECT_TRUE(std::isfinite(e.time));
      }
    }
  }
}

TEST(SessionFile, SaveThenLoadThroughTheFile) {
  ScratchDir dir;
  SessionStore store;
  store.path = dir / "session.dat";
  EngineState a;
  TwoProfiles(a);
  EXPECT_EQ(SaveSessionTo(a, store), SaveResult::Written);
  EngineState b;
  ASSERT_TRUE(LoadSessionFrom(b, store.path));
  EXPECT_EQ(Text(b), Text(a));
  EXPECT_FALSE(test::Exists(store.path + ".tmp"));
  EXPECT_FALSE(LoadSessionFrom(b, dir / "missing.dat"));
}

TEST(SessionFile, AnIdenticalSaveSkipsTheWrite) {
  ScratchDir dir;
  SessionStore store;
  store.path = dir / "session.dat";
  EngineState s;
  TwoProfiles(s);
  ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  const auto first = test::Inode(store.path);
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::Unchanged);
  EXPECT_EQ(test::Inode(store.path), first);
  {
    MutexLock lock(s.profilesMutex);
    s.profiles[1].events.push_back(Ev(EventKind::Key, 2000, 0, 0, 66, 1));
  }
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  EXPECT_NE(test::Inode(store.path), first);
  // A file removed behind our back is written again even though the text did not change.
  std::filesystem::remove(store.path);
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  EXPECT_TRUE(test::Exists(store.path));
}

TEST(SessionFile, BusyMutexSkipsTheSave) {
  ScratchDir dir;
  SessionStore store;
  store.path = dir / "session.dat";
  EngineState s;
  TwoProfiles(s);
  SaveResult result;
  {
    MutexLock held(s.profilesMutex);
    std::thread saver([&] { result = SaveSessionTo(s, store); });
    saver.join();
  }
  EXPECT_EQ(result, SaveResult::Busy);
  EXPECT_FALSE(test::Exists(store.path));
}

TEST(SessionFile, UnwritableFolderKeepsTheOldFileAndTheMemory) {
  ScratchDir dir;
  // A regular file where the folder should be: no user, root included, can write below it.
  test::Spit(dir / "blocked", "x");
  SessionStore store;
  store.path = dir / "blocked/session.dat";
  EngineState s;
  TwoProfiles(s);
  const std::string before = Text(s);
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::WriteFailed);
  EXPECT_EQ(Text(s), before);
  EXPECT_EQ(test::Slurp(dir / "blocked"), "x");

  // An existing session in a folder that became read-only stays whole.
  store.path = dir / "session.dat";
  ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  const std::string onDisk = test::Slurp(store.path);
  s.profiles[0].name = "changed";
  test::LockedDir locked(dir.path());
  if (!locked.locked()) GTEST_SKIP() << "cannot make a folder read-only here";
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::WriteFailed);
  EXPECT_EQ(test::Slurp(store.path), onDisk);
  EXPECT_EQ(s.profiles[0].name, "changed");
}

TEST(SessionFile, ConcurrentSavesNeverInterleave) {
  ScratchDir dir;
  SessionStore store;
  store.path = dir / "session.dat";
  EngineState s;
  TwoProfiles(s);
  std::atomic<bool> stop{false};
  // The input thread appends at the fastest mouse rate, a move every 125 us, each under a hold
  // of the mutex of its own as the input hooks append them, while four savers race. It wakes
  // every millisecond and appends the moves that fell due meanwhile: the Windows build's
  // sleep_for waits whole milliseconds (anything shorter returns at once), and an appender that
  // never waits holds the mutex nearly all the time, which no input device does.
  std::thread appender([&] {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; !stop.load(); std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      const auto due = (Clock::now() - start) / std::chrono::microseconds(125);
      for (; i < due; ++i) {
        MutexLock lock(s.profilesMutex);
        s.profiles[1].events.push_back(Ev(EventKind::MouseMove, i * 0.000125, i, i));
      }
    }
  });
  // Each saver tries every 2 ms, a quickened autosave. A save that finds the mutex busy gives
  // up and the next one lands: the appender never holds it long enough to cost a saver more
  // than a few attempts in a row.
  std::atomic<int> written{0};
  std::atomic<int> longestBusyRun{0};
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&] {
      int run = 0;
      for (int i = 0; i < 25; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const SaveResult result = SaveSessionTo(s, store);
        written += result == SaveResult::Written;
        run = result == SaveResult::Busy ? run + 1 : 0;
        for (int seen = longestBusyRun.load();
             run > seen && !longestBusyRun.compare_exchange_weak(seen, run);) {}
      }
    });
  }
  for (auto& t : savers) t.join();
  stop = true;
  appender.join();
  EXPECT_GT(written.load(), 0);
  EXPECT_LE(longestBusyRun.load(), 3);
  EngineState b;
  ASSERT_TRUE(LoadSessionFrom(b, store.path));
  ASSERT_EQ(b.profiles.size(), 2u);
  // Every line of the file is whole: no line was skipped as damaged.
  const std::string text = test::Slurp(store.path);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2 + 2 + 2 + b.profiles[1].events.size());
}

TEST(SessionFile, ASaveInsideASaveOnTheSameThreadGivesUp) {
  // What the crash-time save meets when the crash happened inside a save.
  SessionStore store;
  store.saveOwner = std::this_thread::get_id();
  EngineState s;
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::Reentered);
}

TEST(DefaultProfile, InsertedAtTheFrontKeepingTheCurrentProfile) {
  EngineState s;
  s.profiles = {Profile{"a", "", {}}, Profile{"b", "", {}}, Profile{"c", "", {}}};
  s.currentProfile = 2;
  EnsureDefaultProfile(s);
  ASSERT_EQ(s.profiles.size(), 4u);  // the cap is not checked here
  EXPECT_EQ(s.profiles[0].name, kDefaultProfileName);
  EXPECT_EQ(s.profiles[s.currentProfile.load()].name, "c");
  EnsureDefaultProfile(s);
  EXPECT_EQ(s.profiles.size(), 4u);

  EngineState empty;
  EnsureDefaultProfile(empty);
  ASSERT_EQ(empty.profiles.size(), 1u);
  EXPECT_EQ(empty.currentProfile.load(), 0);
}

}  // namespace
}  // namespace pw
