// Steering a playback and the natural timing of the auto-clicker on a real X server, observed
// the way another client sees them: raw events from the XTEST devices, and the clicks a window
// receives with their positions and server times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include "x11_harness.h"
#include "xvfb.h"

// X11 last: its macros clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

constexpr std::uint32_t kVkShift = 16, kVkA = 65, kVkB = 66;

struct Steering : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    hands = std::make_unique<PhysicalInput>();
    raw = std::make_unique<RawListener>();
    engine = std::make_unique<EngineHarness>();
    shift = hands->Keycode(XK_Shift_L);
    a = hands->Keycode(XK_a);
    b = hands->Keycode(XK_b);
  }
  void TearDown() override {
    engine.reset();
    raw.reset();
    hands.reset();
  }
  void Record(std::vector<UnifiedEvent> events) {
    MutexLock lock(engine->s.profilesMutex);
    engine->s.profiles[0].events = std::move(events);
  }
  static UnifiedEvent Key(double t, std::uint32_t vk, bool down) {
    UnifiedEvent e;
    e.kind = EventKind::Key;
    e.time = t;
    e.vk = vk;
    e.down = down ? 1 : 0;
    return e;
  }
  template <typename F>
  bool WaitFor(F done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The injected key transitions seen so far, as +keycode for a press and -keycode a release.
  std::vector<int> InjectedKeys() {
    std::vector<int> out;
    for (const auto& e : raw->Events()) {
      if (!e.injected) continue;
      if (e.evtype == XI_RawKeyPress) out.push_back(e.detail);
      if (e.evtype == XI_RawKeyRelease) out.push_back(-e.detail);
    }
    return out;
  }

  Xvfb x{1024, 768};
  std::unique_ptr<PhysicalInput> hands;
  std::unique_ptr<RawListener> raw;
  std::unique_ptr<EngineHarness> engine;
  int shift = 0, a = 0, b = 0;
};

TEST_F(Steering, RepeatCountPlaysTheRecordingThatManyTimes) {
  struct Case {
    std::int32_t repeat;
    std::size_t presses;
  };
  for (const Case c : {Case{1, 1}, Case{4, 4}}) {
    raw->Clear();
    Record({Key(0.0, kVkA, true), Key(0.02, kVkA, false)});
    engine->s.playRepeatTimes = c.repeat;
    engine->s.playLoopDelayMs = 30;
    RaiseRequest(engine->s, engine->s.reqPlayStart);
    ASSERT_TRUE(WaitFor([&] { return engine->s.playing.load(); }, 2000));
    ASSERT_TRUE(WaitFor([&] { return !engine->s.playing.load(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(raw->Count(XI_RawKeyPress, a, true), c.presses) << "repeat " << c.repeat;
    EXPECT_EQ(raw->Count(XI_RawKeyRelease, a, true), c.presses);
    EXPECT_EQ(engine->s.playPassNumber.load(), c.repeat);
  }
}

TEST_F(Steering, PauseHoldsThePlaybackAndLetsGoOfItsKeysUntilResumed) {
  // Shift held over A and B: a pause between them must neither type B nor leave Shift down.
  Record({Key(0.0, kVkShift, true), Key(0.05, kVkA, true), Key(0.07, kVkA, false),
          Key(0.40, kVkB, true), Key(0.42, kVkB, false), Key(0.45, kVkShift, false)});
  RaiseRequest(engine->s, engine->s.reqPlayStart);
  ASSERT_TRUE(WaitFor([&] { return raw->Count(XI_RawKeyRelease, a, true) == 1; }, 3000));
  RaiseRequest(engine->s, engine->s.reqPlayPause);
  ASSERT_TRUE(WaitFor([&] { return raw->Count(XI_RawKeyRelease, shift, true) == 1; }, 1000))
      << "the pause releases the held Shift";
  const auto pausedAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine->s.playPaused.load());
  EXPECT_EQ(engine->s.playEventIndex.load(), 3);
  EXPECT_EQ(engine->s.playEventCount.load(), 6);

  // Well past B's time: nothing more arrives while paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(InjectedKeys(), (std::vector<int>{shift, a, -a, -shift}));
  EXPECT_TRUE(engine->s.playing.load());

  RaiseRequest(engine->s, engine->s.reqPlayPause);
  ASSERT_TRUE(WaitFor([&] { return !engine->s.playing.load(); }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Shift comes back before the rest of the macro, which then ends as recorded.
  EXPECT_EQ(InjectedKeys(), (std::vector<int>{shift, a, -a, -shift, shift, b, -b, -shift}));
  EXPECT_GE(std::chrono::steady_clock::now() - pausedAt, std::chrono::milliseconds(700));
  EXPECT_FALSE(engine->s.playPaused.load());
}

TEST_F(Steering, PauseWithoutAPlaybackDoesNothing) {
  RaiseRequest(engine->s, engine->s.reqPlayPause);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(engine->s.playPaused.load());
  EXPECT_FALSE(engine->s.playing.load());
}

TEST_F(Steering, ScatteredClicksStayInTheirRadiusAndIntervalsOverAThousandClicks) {
  ClickBoard board;
  EngineState& s = engine->s;
  s.autoLocationMode = 1;
  s.autoFixedX = 300;
  s.autoFixedY = 200;
  s.autoOffsetRadius = 20;
  s.autoMillis = 6;
  s.autoJitterMs = 4;  // intervals of 2 to 10 ms
  s.timingSeed = 12345;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 1000;
  RaiseRequest(s, s.reqAutoStart);
  ASSERT_TRUE(WaitFor([&] { return s.autoClicking.load(); }, 2000));
  ASSERT_TRUE(WaitFor([&] { return !s.autoClicking.load(); }, 60000));
  ASSERT_TRUE(WaitFor([&] { return board.Drain().size() >= 1000; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto& presses = board.Drain();
  ASSERT_EQ(presses.size(), 1000u);
  std::set<std::pair<int, int>> spots;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const int dx = presses[i].x - 300, dy = presses[i].y - 200;
    EXPECT_LE(dx * dx + dy * dy, 400)
        << "click " << i << " at " << presses[i].x << "," << presses[i].y;
    spots.insert({presses[i].x, presses[i].y});
  }
  // The disc holds 1,257 pixels; a thousand uniform draws land on several hundred of them.
  EXPECT_GT(spots.size(), 400u);
  // 999 waits of at least 2 ms each. A loaded server may stamp a few clicks together, so the
  // span is checked as a whole (with room for a stall before the first click is stamped).
  EXPECT_GE(presses.back().time - presses.front().time, 999u * 2u - 100u);
}

TEST_F(Steering, ClickSequenceLandsOnItsPointsInOrderWithTheirButtons) {
  ClickBoard board;
  EngineState& s = engine->s;
  SetClickSequence(s, {{100, 100, 0}, {900, 120, 1}, {512, 700, 2}, {3, 765, 0}});
  s.autoSequenceOn = true;
  s.autoMillis = 20;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 8;  // twice round
  RaiseRequest(s, s.reqAutoStart);
  ASSERT_TRUE(WaitFor([&] { return s.autoClicking.load(); }, 2000));
  ASSERT_TRUE(WaitFor([&] { return !s.autoClicking.load(); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::tuple<int, int, unsigned>> got;
  for (const auto& p : board.Drain()) got.emplace_back(p.x, p.y, p.button);
  const std::vector<std::tuple<int, int, unsigned>> round = {
      {100, 100, 1}, {900, 120, 3}, {512, 700, 2}, {3, 765, 1}};  // X buttons: 3 right, 2 middle
  std::vector<std::tuple<int, int, unsigned>> want = round;
  want.insert(want.end(), round.begin(), round.end());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace pw::test
