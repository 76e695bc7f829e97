// Fast starts: every start request of the two periodic tools under 10 ms waits for a yes given
// for the current profile; the listener hears of each start held back.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace pw::test {
namespace {

struct FastStart : EngineFixture {
  FastStart() {
    s.askFastStarts = true;
    s.fastStartListener = [this](const FastStartAsk& ask) { asked.push_back(ask); };
  }
  ~FastStart() override { s.fastStartListener = nullptr; }
  std::vector<FastStartAsk> asked;
};

struct StartPath {
  const char* name;
  std::atomic<bool> EngineState::*request;
  std::atomic<bool> EngineState::*running;
  const char* tool;
  const char* id;
};
constexpr StartPath kPaths[] = {
    {"auto toggle (hotkey, --toggle)", &EngineState::reqAutoToggle, &EngineState::autoClicking,
     "auto", "fast-click:Default Tracking Profile"},
    {"auto start (page, panel, tray)", &EngineState::reqAutoStart, &EngineState::autoClicking,
     "auto", "fast-click:Default Tracking Profile"},
    {"key spam toggle", &EngineState::reqKeySpamToggle, &EngineState::keySpamming, "keyspam",
     "fast-keys:Default Tracking Profile"},
    {"key spam start", &EngineState::reqKeySpamStart, &EngineState::keySpamming, "keyspam",
     "fast-keys:Default Tracking Profile"},
};

TEST_F(FastStart, EveryStartRequestWaitsForTheProfilesYes) {
  for (const StartPath& p : kPaths) {
    SCOPED_TRACE(p.name);
    asked.clear();
    {
      MutexLock lock(s.profilesMutex);
      s.confirmedFastStarts.clear();
    }
    RaiseRequest(s, s.*p.request);
    ProcessRequests(s, deps);
    EXPECT_FALSE((s.*p.running).load());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].tool, p.tool);
    EXPECT_EQ(asked[0].intervalMs, 5);
    EXPECT_EQ(asked[0].warningId, p.id);

    // Yes for this profile: the same request starts the tool without a question.
    {
      MutexLock lock(s.profilesMutex);
      s.confirmedFastStarts.insert(p.id);
    }
    RaiseRequest(s, s.*p.request);
    ProcessRequests(s, deps);
    EXPECT_TRUE((s.*p.running).load());
    EXPECT_EQ(asked.size(), 1u);
    s.autoClicking = false;
    s.keySpamming = false;
  }
}

TEST_F(FastStart, AnotherProfileAsksAgain) {
  {
    MutexLock lock(s.profilesMutex);
    s.confirmedFastStarts.insert("fast-click:Default Tracking Profile");
    s.profiles.push_back(Profile{"Fast, \"quoted\" [one]", "", {}});
    s.currentProfile = 1;
  }
  RaiseRequest(s, s.reqAutoStart);
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.autoClicking.load());
  ASSERT_EQ(asked.size(), 1u);
  // What the page's cleaning and the settings file's list would lose is left out of the id.
  EXPECT_EQ(asked[0].warningId, "fast-click:Fast quoted one");
}

TEST_F(FastStart, SlowIntervalsAndWarningsOffStartAtOnce) {
  s.autoMillis = 10;
  RaiseRequest(s, s.reqAutoStart);
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.autoClicking.load()) << "10 ms is not fast";
  s.askFastStarts = false;
  RaiseRequest(s, s.reqKeySpamStart);
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.keySpamming.load()) << "warnings turned off";
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace pw::test
