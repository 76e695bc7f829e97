// A process killed with SIGKILL in the middle of saving leaves the previous session or the new
// one, whole, every time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "persistence/persistence.h"
#include "support.h"

namespace pw {
namespace {

constexpr int kProfiles = 3;
constexpr int kEventsPerProfile = 5000;
constexpr int kKills = 200;

// Stamps generation `g` into every profile name and every event, so a file mixing two saves,
// or cut short, cannot pass for a whole one.
void Stamp(EngineState& s, int g) {
  MutexLock lock(s.profilesMutex);
  for (int p = 0; p < kProfiles; ++p) {
    s.profiles[p].name = "gen-" + std::to_string(g) + "-" + std::to_string(p);
    for (UnifiedEvent& e : s.profiles[p].events) e.y = g;
  }
}

// The generation of a whole session file; -1 when it is not one.
int GenerationOf(const std::string& path) {
  EngineState s;
  if (!LoadSessionFrom(s, path) || s.profiles.size() != kProfiles) return -1;
  const int g = s.profiles[0].events.empty() ? -1 : s.profiles[0].events[0].y;
  for (int p = 0; p < kProfiles; ++p) {
    const Profile& profile = s.profiles[p];
    if (profile.name != "gen-" + std::to_string(g) + "-" + std::to_string(p)) return -1;
    if (profile.events.size() != kEventsPerProfile) return -1;
    for (const UnifiedEvent& e : profile.events) {
      if (e.y != g) return -1;
    }
  }
  return g;
}

TEST(SessionCrash, KilledAtRandomMomentsTheFileIsOldOrNewAndWhole) {
  test::ScratchDir dir;
  SessionStore store;
  store.path = dir / "session.dat";
  EngineState s;
  s.profiles.resize(kProfiles);
  for (int p = 0; p < kProfiles; ++p) {
    for (int i = 0; i < kEventsPerProfile; ++i) {
      UnifiedEvent e;
      e.kind = static_cast<EventKind>(i % 6);
      e.time = i * 0.0137;
      e.x = i;
      e.vk = static_cast<std::uint32_t>(i % 256);
      s.profiles[p].events.push_back(e);
    }
  }
  Stamp(s, 0);
  ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  // Kill delays spread over about three saves, however fast this machine is right now, so
  // kills land before, inside and after writes.
  Stamp(s, 0);
  const auto t0 = std::chrono::steady_clock::now();
  {
    MutexLock lock(store.saveMutex);
    store.lastWritten.clear();
  }
  ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  const auto saveUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  const auto spreadUs = static_cast<unsigned>(std::max<long long>(3 * saveUs, 1000));

  std::mt19937 rng(20261218);
  int last = 0;
  int advanced = 0;
  int midWrite = 0;
  for (int round = 0; round < kKills; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves newer and newer generations until killed.
      for (int g = last + 1;; ++g) {
        Stamp(s, g);
        SaveSessionTo(s, store);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % spreadUs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const int g = GenerationOf(store.path);
    ASSERT_GE(g, last) << "round " << round << ": the file is not a whole session of this run";
    advanced += g > last;
    midWrite += test::Exists(store.path + ".tmp");
    last = g;
  }
  // The kills landed both inside writes (a temporary file was left behind) and after whole
  // saves (the file moved on).
  EXPECT_GT(advanced, 0);
  EXPECT_GT(midWrite, 0);
  RecordProperty("roundsThatAdvanced", advanced);
  RecordProperty("roundsKilledMidWrite", midWrite);
}

}  // namespace
}  // namespace pw
