// The input hooks on the fake platform: what is swallowed, captured, picked and recorded.
#include "engine/capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "fake_platform.h"

namespace pw {
namespace {

using platform::GrabSet;
using platform::KeyHookEvent;
using platform::MouseAction;
using platform::MouseHookEvent;
using platform::Point;
using platform::RawMotionEvent;

constexpr std::uint32_t kF6 = 117, kF8 = 119, kF10 = 121, kA = 65, kEsc = 27;

// Answers the own-window test from a rectangle that stands for our own window.
struct FakeWindows final : platform::WindowQuery {
  bool IsOwnWindowAt(Point p) override {
    ++asked;
    return p.x < 100 && p.y < 100;
  }
  int asked = 0;
};

struct Hooks : testing::Test {
  Hooks() {
    CreateEngineEvents(s);
    s.qpcFrequency = platform::kQpcFrequency;
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
    s.recordStart = clock.Now();
  }

  bool Key(std::uint32_t vk, bool press, bool injected = false) {
    return OnKeyboardHook(s, deps, KeyHookEvent{vk, press, injected});
  }
  bool Mouse(MouseAction action, std::uint32_t button = 0, Point p = {500, 500}, int wheel = 0,
             bool injected = false) {
    return OnMouseHook(s, deps, MouseHookEvent{action, button, p, wheel, injected}, windows);
  }
  bool Press(std::uint32_t b, Point p = {500, 500}) { return Mouse(MouseAction::ButtonDown, b, p); }
  bool Release(std::uint32_t b, Point p = {500, 500}) { return Mouse(MouseAction::ButtonUp, b, p); }
  bool Move(Point p, bool injected = false) { return Mouse(MouseAction::Move, 0, p, 0, injected); }
  bool EngineWoken() {
    return platform::WaitAny(*s.engineEvent, *s.quitEvent, 0) == platform::WaitResult::First;
  }
  std::vector<UnifiedEvent>& Events() { return s.profiles[0].events; }

  EngineState s;
  platform::fake::FakeClock clock;
  platform::fake::FakeInput input{clock};
  EngineDeps deps{clock, input};
  FakeWindows windows;
};

TEST_F(Hooks, HotkeyPressRepeatsAndReleaseAreSwallowedAndNeverRecorded) {
  s.recording = true;
  EXPECT_TRUE(Key(kF6, true));
  EXPECT_TRUE(s.reqAutoToggle.load());
  EXPECT_TRUE(EngineWoken());
  s.reqAutoToggle = false;
  EXPECT_TRUE(Key(kF6, true));  // auto-repeat
  EXPECT_TRUE(Key(kF6, true));
  EXPECT_FALSE(s.reqAutoToggle.load()) << "an auto-repeat toggled again";
  EXPECT_TRUE(Key(kF6, false));
  EXPECT_TRUE(Events().empty());
  // The next press is a first press again.
  EXPECT_TRUE(Key(kF6, true));
  EXPECT_TRUE(s.reqAutoToggle.load());
}

TEST_F(Hooks, HeldOrdinaryKeyRecordsEveryRepeatAndOneRelease) {
  s.recording = true;
  clock.Advance(250'000'000);
  EXPECT_FALSE(Key(kA, true));
  clock.Advance(30'000'000);
  EXPECT_FALSE(Key(kA, true));
  EXPECT_FALSE(Key(kA, false));
  ASSERT_EQ(Events().size(), 3u);
  EXPECT_EQ(Events()[0].kind, EventKind::Key);
  EXPECT_EQ(Events()[0].vk, kA);
  EXPECT_EQ(Events()[0].down, 1);
  EXPECT_DOUBLE_EQ(Events()[0].time, 0.25);
  EXPECT_DOUBLE_EQ(Events()[1].time, 0.28);
  EXPECT_EQ(Events()[2].down, 0);
}

TEST_F(Hooks, InjectedInputIsNeverTheUsers) {
  s.recording = true;
  s.reassignSlot = kReassignRec;
  s.pickingLocation = true;
  EXPECT_FALSE(Key(kF8, true, true));
  EXPECT_FALSE(Mouse(MouseAction::ButtonDown, 1, {5, 5}, 0, true));
  EXPECT_FALSE(Move({40, 50}, true));
  EXPECT_EQ(s.capturedKey.load(), 0u);
  EXPECT_TRUE(s.pickingLocation.load());
  EXPECT_TRUE(Events().empty());
  // An injected move still tells where the pointer is, so the user's next move to the same
  // point is not a move.
  s.reassignSlot = kReassignNone;
  s.pickingLocation = false;
  EXPECT_FALSE(Move({40, 50}));
  EXPECT_TRUE(Events().empty());
}

TEST_F(Hooks, DisabledHotkeysPassThroughButReassignmentStillCaptures) {
  s.hotkeysEnabled = false;
  EXPECT_FALSE(Key(kF6, true));
  EXPECT_FALSE(s.reqAutoToggle.load());
  EXPECT_FALSE(Key(kF6, false));
  s.reassignSlot = kReassignAuto;
  EXPECT_TRUE(Key(kEsc, true));
  EXPECT_EQ(s.capturedKey.load(), kEsc);
  EXPECT_TRUE(EngineWoken());
}

// Which presses a pending reassignment takes, by slot. The left and right buttons pass on for
// every slot: they must stay free to click the page, and as hotkeys they would eat every click.
TEST_F(Hooks, ReassignmentCapturesByTheSlotsRules) {
  struct Case {
    std::uint32_t slot;
    std::uint32_t button;  // 0: a key
    bool captured;
  };
  const Case cases[] = {
      {kReassignRec, 0, true},
      {kReassignRec, 1, false},
      {kReassignRec, 2, false},
      {kReassignPlay, 5, true},
      {kReassignAuto, 4, true},
      {kReassignKeySpamHotkey, 6, true},
      {kReassignKeySpamHotkey, 1, false},
      {kReassignKeySpamTarget, 0, true},
      {kReassignKeySpamTarget, 2, false},
      {kReassignKeySpamTarget, 1, false},
      {kReassignUnlock, 1, false},
      {kReassignUnlock, 2, false},
      {kReassignUnlock, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " button " << c.button);
    s.reassignSlot = c.slot;
    s.capturedKey = 0;
    s.buttonDown.fill(false);
    const bool swallowed = c.button ? Press(c.button) : Key(kA, true);
    if (c.button) Release(c.button);
    if (!c.button) Key(kA, false);
    EXPECT_EQ(swallowed, c.captured);
    EXPECT_EQ(s.capturedKey.load(), c.captured ? (c.button ? c.button : kA) : 0u);
  }
}

TEST_F(Hooks, PickingTakesTheLeftClickAndRightCancels) {
  s.pickingLocation = true;
  EXPECT_FALSE(Press(5));  // a side button leaves picking on
  Release(5);
  EXPECT_TRUE(s.pickingLocation.load());
  EXPECT_TRUE(Press(1, {321, 123}));
  EXPECT_FALSE(s.pickingLocation.load());
  EXPECT_EQ(s.autoFixedX.load(), 321);
  EXPECT_EQ(s.autoFixedY.load(), 123);
  EXPECT_EQ(s.autoLocationMode.load(), 1);
  Release(1, {321, 123});

  s.autoLocationMode = 0;
  s.pickingLocation = true;
  EXPECT_TRUE(Press(2, {9, 9}));
  EXPECT_FALSE(s.pickingLocation.load());
  EXPECT_EQ(s.autoFixedX.load(), 321);
  EXPECT_EQ(s.autoLocationMode.load(), 0);
}

TEST_F(Hooks, PickingASequencePointAppendsItWithItsButton) {
  s.pickingSequence = 3;  // a middle-button point
  EXPECT_TRUE(Press(1, {70, 80}));
  Release(1, {70, 80});
  EXPECT_EQ(s.pickingSequence.load(), 0u);
  s.pickingSequence = 1;  // a left-button point
  EXPECT_TRUE(Press(1, {-5, 900}));
  Release(1, {-5, 900});
  EXPECT_EQ(ClickSequence(s), (std::vector<SequencePoint>{{70, 80, 2}, {-5, 900, 0}}));
  s.pickingSequence = 2;
  EXPECT_TRUE(Press(4));  // middle cancels
  EXPECT_EQ(s.pickingSequence.load(), 0u);
  EXPECT_EQ(ClickSequence(s).size(), 2u);
  EXPECT_TRUE(Events().empty()) << "picking clicks are never recorded";
}

TEST_F(Hooks, ButtonHotkeyIsSwallowedWithItsRelease) {
  s.hkAuto = 4;  // middle button
  EXPECT_TRUE(Press(4));
  EXPECT_TRUE(s.reqAutoToggle.load());
  EXPECT_TRUE(Release(4));
  EXPECT_FALSE(Press(2));
  EXPECT_FALSE(Release(2));
}

TEST_F(Hooks, RecordsMovesButtonsAndWheel) {
  s.recording = true;
  Move({110, 120});
  Move({110, 120});  // same point: one move
  Move({111, 120});
  Press(1, {111, 120});
  Release(1, {111, 120});
  Mouse(MouseAction::Wheel, 0, {111, 120}, -240);
  Mouse(MouseAction::HWheel, 0, {111, 120}, 120);  // not recorded
  Press(6, {111, 120});
  Release(6, {111, 120});
  Press(4, {111, 120});
  Release(4, {111, 120});
  std::vector<UnifiedEvent> want;
  auto ev = [&](EventKind k, int x, int y, std::uint32_t flags, std::uint32_t vk, int wheel) {
    UnifiedEvent e;
    e.kind = k;
    e.time = 0.0;
    e.x = x;
    e.y = y;
    e.mouseFlags = flags;
    e.vk = vk;
    e.wheelDelta = wheel;
    want.push_back(e);
  };
  ev(EventKind::MouseMove, 110, 120, 0, 0, 0);
  ev(EventKind::MouseMove, 111, 120, 0, 0, 0);
  ev(EventKind::MouseButton, 111, 120, 2, 0, 0);
  ev(EventKind::MouseButton, 111, 120, 4, 0, 0);
  ev(EventKind::Wheel, 0, 0, 0, 0, -240);
  ev(EventKind::MouseButton, 111, 120, 128, 6, 0);
  ev(EventKind::MouseButton, 111, 120, 256, 6, 0);
  ev(EventKind::MouseButton, 111, 120, 32, 0, 0);
  ev(EventKind::MouseButton, 111, 120, 64, 0, 0);
  EXPECT_EQ(Events(), want);
}

// The backend stamps each event when it happened; a hook that runs late must not move it.
TEST_F(Hooks, EventsAreRecordedAtTheirOwnTimeNotWhenTheHookRuns) {
  s.recording = true;
  const std::int64_t start = s.recordStart, ms = 1'000'000;
  clock.Advance(50 * ms);  // every hook call below comes late
  OnKeyboardHook(s, deps, KeyHookEvent{kA, true, false, start + 10 * ms});
  OnMouseHook(s, deps, MouseHookEvent{MouseAction::Move, 0, {500, 600}, 0, false, start + 20 * ms},
              windows);
  OnMouseHook(s, deps,
              MouseHookEvent{MouseAction::ButtonDown, 1, {500, 600}, 0, false, start + 30 * ms},
              windows);
  // Happened before the recording began: not part of it.
  OnKeyboardHook(s, deps, KeyHookEvent{'B', true, false, start - ms});
  Key(kA, false);  // no time from the backend: the hook's own
  s.trackRelative = true;
  OnRawMotion(s, deps, RawMotionEvent{2, 3, false, start + 40 * ms});
  std::vector<double> times;
  for (const UnifiedEvent& e : Events()) times.push_back(e.time);
  EXPECT_EQ(times, (std::vector<double>{0.010, 0.020, 0.030, 0.050, 0.040}));
}

TEST_F(Hooks, TrackOptionsFilterWhatIsRecorded) {
  s.recording = true;
  s.trackMoves = false;
  s.trackClicks = false;
  s.trackScroll = false;
  s.trackKeys = false;
  Move({1, 2});
  Press(1);
  Release(1);
  Mouse(MouseAction::Wheel, 0, {}, 120);
  Key(kA, true);
  Key(kA, false);
  OnRawMotion(s, deps, RawMotionEvent{3, 4, false});
  EXPECT_TRUE(Events().empty());
}

TEST_F(Hooks, RelativeModeRecordsRawDeltasOnly) {
  s.recording = true;
  s.trackRelative = true;
  Move({100, 100});
  OnRawMotion(s, deps, RawMotionEvent{0, 0, false});
  OnRawMotion(s, deps, RawMotionEvent{500, 500, true});  // a tablet: positions, not deltas
  OnRawMotion(s, deps, RawMotionEvent{-3, 7, false});
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, EventKind::MouseDelta);
  EXPECT_EQ(Events()[0].x, -3);
  EXPECT_EQ(Events()[0].y, 7);
  // The absolute position is still tracked.
  s.trackRelative = false;
  Move({100, 100});
  EXPECT_EQ(Events().size(), 1u);
  s.recording = false;
  OnRawMotion(s, deps, RawMotionEvent{1, 1, false});
  EXPECT_EQ(Events().size(), 1u);
}

// A clock whose next reading first runs `onNextRead`: the hooks read it after they have seen
// the recording running, so the action lands between that check and the append.
struct InterruptingClock final : platform::Clock {
  std::int64_t Now() override {
    if (auto action = std::exchange(onNextRead, nullptr)) action();
    return inner.Now();
  }
  void SleepFor(std::int64_t ns) override { inner.SleepFor(ns); }
  void SleepUntil(std::int64_t deadline) override { inner.SleepUntil(deadline); }
  platform::fake::FakeClock inner;
  std::function<void()> onNextRead;
};

// An input that arrives while the recording stops is dropped like any late append, instead of
// landing after the stop with a time the stop never rebased.
TEST(HooksRecordingStop, InputArrivingAsTheRecordingStopsIsNotAppended) {
  struct Case {
    const char* what;
    void (*deliver)(EngineState&, EngineDeps&, platform::WindowQuery&);
  };
  const Case cases[] = {
      {"key",
       [](EngineState& s, EngineDeps& d, platform::WindowQuery&) {
         OnKeyboardHook(s, d, KeyHookEvent{kA, true, false});
       }},
      {"button",
       [](EngineState& s, EngineDeps& d, platform::WindowQuery& w) {
         OnMouseHook(s, d, MouseHookEvent{MouseAction::ButtonDown, 1, {500, 500}, 0, false}, w);
       }},
      {"move",
       [](EngineState& s, EngineDeps& d, platform::WindowQuery& w) {
         OnMouseHook(s, d, MouseHookEvent{MouseAction::Move, 0, {321, 123}, 0, false}, w);
       }},
      {"wheel",
       [](EngineState& s, EngineDeps& d, platform::WindowQuery& w) {
         OnMouseHook(s, d, MouseHookEvent{MouseAction::Wheel, 0, {}, 120, false}, w);
       }},
      {"raw motion",
       [](EngineState& s, EngineDeps& d, platform::WindowQuery&) {
         s.trackRelative = true;
         OnRawMotion(s, d, RawMotionEvent{4, 5, false});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState s;
    CreateEngineEvents(s);
    s.qpcFrequency = platform::kQpcFrequency;
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
    InterruptingClock clock;
    platform::fake::FakeInput input{clock.inner};
    EngineDeps deps{clock, input};
    FakeWindows windows;
    s.reqRecordStart = true;
    ProcessRequests(s, deps);
    ASSERT_TRUE(s.recording.load());
    clock.inner.Advance(1'000'000);
    clock.onNextRead = [&] {
      s.reqRecordStop = true;
      ProcessRequests(s, deps);
    };
    c.deliver(s, deps, windows);
    EXPECT_FALSE(s.recording.load());
    EXPECT_TRUE(s.profiles[0].events.empty());
  }
}

TEST_F(Hooks, ClicksOnOwnWindowsStayOutPressAndReleaseAlike) {
  s.recording = true;
  Press(1, {50, 50});      // own window
  Release(1, {500, 500});  // released elsewhere: still belongs to its press
  Press(2, {500, 500});
  Release(2, {50, 50});  // released over our window: belongs to its press, recorded
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[0].mouseFlags, 8u);
  EXPECT_EQ(Events()[1].mouseFlags, 16u);
  EXPECT_EQ(windows.asked, 2) << "asked only on presses";
  // Not recording: nobody asks.
  s.recording = false;
  Press(1, {50, 50});
  EXPECT_EQ(windows.asked, 2);
}

TEST_F(Hooks, SessionLockForgetsHeldKeysSoTheNextPressIsFirst) {
  EXPECT_TRUE(Key(kF6, true));
  s.reqAutoToggle = false;
  Press(2);
  OnSessionLocked(s);
  EXPECT_TRUE(EngineWoken());
  EXPECT_FALSE(s.keyDown[kF6]);
  EXPECT_FALSE(s.keySwallowed[kF6]);
  EXPECT_FALSE(s.buttonDown[2]);
  OnSessionUnlocked(s);
  EXPECT_TRUE(Key(kF6, true));
  EXPECT_TRUE(s.reqAutoToggle.load());
}

// A locked session stops everything, and until it unlocks nothing starts (hotkeys, requests),
// nothing is captured or recorded and nothing is grabbed.
TEST_F(Hooks, SessionLockStopsEverythingAndKeepsItStoppedUntilUnlocked) {
  UnifiedEvent press;
  press.kind = EventKind::Key;
  press.time = 0.5;
  press.vk = kA;
  press.down = 1;
  s.profiles[0].events.push_back(press);
  s.reqAutoStart = true;
  s.reqKeySpamStart = true;
  ProcessRequests(s, deps);
  s.reqPlayStart = true;
  ProcessRequests(s, deps);
  ASSERT_TRUE(s.autoClicking && s.keySpamming && s.playing);

  OnSessionLocked(s);
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.autoClicking);
  EXPECT_FALSE(s.keySpamming);
  EXPECT_FALSE(s.playing);

  s.reqRecordStart = true;  // as the page or a panel would ask
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.recording);
  for (std::uint32_t code : {kF6, kF8, kF10}) {
    EXPECT_FALSE(Key(code, true)) << code;
    Key(code, false);
  }
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.autoClicking || s.recording || !s.unlocked);
  s.reassignSlot = kReassignRec;
  EXPECT_FALSE(Key(kA, true));
  EXPECT_EQ(s.capturedKey.load(), 0u) << "a key typed into the lock screen became a hotkey";
  EXPECT_EQ(WantedGrabs(s), GrabSet{});
  s.reassignSlot = kReassignNone;
  s.recording = true;  // even a recording that somehow runs gets nothing
  Key(kA, true);
  Press(1);
  Move({7, 8});
  OnRawMotion(s, deps, RawMotionEvent{1, 2, false});
  EXPECT_EQ(Events().size(), 1u);
  s.recording = false;

  OnSessionUnlocked(s);
  EXPECT_TRUE(Key(kF6, true));
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.autoClicking);
}

TEST_F(Hooks, WantedGrabsFollowTheState) {
  struct Case {
    const char* name;
    void (*setup)(EngineState&);
    GrabSet want;
  };
  const Case cases[] = {
      {"defaults", [](EngineState&) {}, {false, {117, 118, 119, 120, 121}, {}}},
      {"locked", [](EngineState& s) { s.unlocked = false; }, {false, {121}, {}}},
      {"lock setting off",
       [](EngineState& s) { s.hotkeyLockOn = false; },
       {false, {117, 118, 119, 120}, {}}},
      {"hotkeys off", [](EngineState& s) { s.hotkeysEnabled = false; }, {false, {}, {}}},
      {"button hotkey",
       [](EngineState& s) {
         s.hkPlay = 5;
         s.hkRec = 117;
       },
       {false, {117, 120, 121}, {5}}},
      {"reassigning", [](EngineState& s) { s.reassignSlot = kReassignRec; }, {true, {}, {4, 5, 6}}},
      {"reassigning a target",
       [](EngineState& s) { s.reassignSlot = kReassignKeySpamTarget; },
       {true, {}, {}}},
      {"reassigning unlock",
       [](EngineState& s) { s.reassignSlot = kReassignUnlock; },
       {true, {}, {4, 5, 6}}},
      {"picking",
       [](EngineState& s) {
         s.hotkeysEnabled = false;
         s.pickingLocation = true;
       },
       {false, {}, {1, 2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineState fresh;
    c.setup(fresh);
    EXPECT_EQ(WantedGrabs(fresh), c.want);
  }
}

TEST_F(Hooks, ConflictsAreListedAscending) {
  s.hotkeyConflictBits[1] = std::uint64_t{1} << (117 - 64);
  s.hotkeyConflictBits[0] = std::uint64_t{1} << 4;
  EXPECT_EQ(HotkeyConflicts(s), (std::vector<std::uint32_t>{4, 117}));
}

}  // namespace
}  // namespace pw
