#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace pw {
namespace {

using test::ButtonEv;
using test::KeyEv;
using test::MoveEv;

constexpr std::int64_t kSecond = platform::kQpcFrequency;

struct Recorder : test::EngineFixture {
  void Toggle() {
    s.reqRecordToggle = true;
    ProcessRequests(s, deps);
  }
  void Continue() {
    s.reqRecordContinue = true;
    ProcessRequests(s, deps);
  }
  // An input arriving `secondsIn` after the recording started.
  bool Capture(UnifiedEvent e, double secondsIn) {
    return AppendRecordedEvent(s, e,
                               s.recordStart + static_cast<std::int64_t>(secondsIn * kSecond));
  }
  std::vector<double> Times() {
    std::vector<double> out;
    for (const auto& e : Events()) out.push_back(e.time);
    return out;
  }
};

TEST(RebaseTimes, Cases) {
  struct Case {
    const char* what;
    std::vector<UnifiedEvent> events;
    std::uint64_t kept;
    std::vector<double> times;
  };
  const double T = 0.5 + 0.05;
  const Case cases[] = {
      {"fresh start shifts to 0", {KeyEv(2.5, 65, true), KeyEv(3.0, 65, false)}, 0, {0.0, 0.5}},
      {"earliest event of any kind gets 0",
       {KeyEv(3.0, 65, true), MoveEv(2.5, 1, 1)},
       0,
       {0.5, 0.0}},
      {"nothing new", {KeyEv(10.0, 65, true)}, 1, {10.0}},
      {"continued: 0.1 s after the last kept",
       {KeyEv(4.0, 65, true), KeyEv(10.0, 65, false), KeyEv(0.3, 66, true), KeyEv(0.8, 66, false)},
       2,
       {4.0, 10.0, 10.1, 10.6}},
      {"same button press at the seam: double-click time + 50 ms",
       {ButtonEv(10.0, 2), ButtonEv(0.3, 2), ButtonEv(0.4, 4)},
       1,
       {10.0, 10.55, 10.65}},
      {"different buttons: 0.1 s", {ButtonEv(10.0, 2), ButtonEv(0.3, 8)}, 1, {10.0, 10.1}},
      {"the first new press decides, not the first new event",
       {ButtonEv(10.0, 2), MoveEv(0.3, 1, 1), ButtonEv(0.4, 2)},
       1,
       {10.0, 10.45, 10.55}},
      {"presses already far enough apart",
       {ButtonEv(9.0, 2), KeyEv(10.0, 65, true), ButtonEv(0.3, 2)},
       2,
       {9.0, 10.0, 10.1}},
      {"the two X buttons are different buttons",
       {ButtonEv(10.0, 128, 0, 0, 5), ButtonEv(0.3, 128, 0, 0, 6)},
       1,
       {10.0, 10.1}},
      {"older X presses without a number are the first X button",
       {ButtonEv(10.0, 128, 0, 0, 0), ButtonEv(0.3, 128, 0, 0, 5)},
       1,
       {10.0, 10.55}},
  };
  for (const Case& c : cases) {
    auto events = c.events;
    detail::RebaseTimes(events, c.kept, 0.1, T);
    ASSERT_EQ(events.size(), c.times.size()) << c.what;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_NEAR(events[i].time, c.times[i], 1e-9) << c.what << " #" << i;
    }
  }
}

TEST_F(Recorder, FreshRecordingStartsAtZero) {
  Events().push_back(KeyEv(1.0, 90, true));  // replaced by the fresh recording
  Toggle();
  ASSERT_TRUE(s.recording);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Capture(KeyEv(0, 65, true), 2.5));
  EXPECT_TRUE(Capture(KeyEv(0, 65, false), 3.25));
  Toggle();
  EXPECT_FALSE(s.recording);
  EXPECT_EQ(Times(), (std::vector<double>{0.0, 0.75}));
}

// A fresh recording keeps what it replaced until the next recording; undo swaps the two, so a
// second undo brings the new one back.
TEST_F(Recorder, UndoRecordBringsBackTheReplacedRecording) {
  const std::vector<UnifiedEvent> old = {KeyEv(0.0, 90, true), KeyEv(0.5, 90, false)};
  Events() = old;
  EXPECT_FALSE(CanUndoRecord(s));
  Toggle();
  EXPECT_FALSE(CanUndoRecord(s)) << "not while recording";
  Capture(KeyEv(0, 65, true), 1.0);
  Toggle();
  const std::vector<UnifiedEvent> fresh = Events();
  ASSERT_TRUE(CanUndoRecord(s));
  UndoRecord(s);
  EXPECT_EQ(Events(), old);
  ASSERT_TRUE(CanUndoRecord(s));
  UndoRecord(s);
  EXPECT_EQ(Events(), fresh);

  // The next recording (a continue too) ends it.
  Continue();
  Toggle();
  EXPECT_FALSE(CanUndoRecord(s));
  UndoRecord(s);
  EXPECT_EQ(Events().size(), fresh.size());
}

TEST_F(Recorder, UndoRecordBelongsToItsProfile) {
  Events() = {KeyEv(0.0, 90, true)};
  Toggle();
  Toggle();
  {
    MutexLock lock(s.profilesMutex);
    s.profiles.push_back(Profile{"other", "", {KeyEv(0.0, 66, true)}});
    s.currentProfile = 1;
  }
  EXPECT_FALSE(CanUndoRecord(s));
  UndoRecord(s);
  EXPECT_EQ(s.profiles[1].events.size(), 1u);
  EXPECT_TRUE(s.profiles[0].events.empty());
  {
    MutexLock lock(s.profilesMutex);
    s.currentProfile = 0;
  }
  EXPECT_TRUE(CanUndoRecord(s));
  {
    // Another profile moved into its place (the first one was deleted) is not it.
    MutexLock lock(s.profilesMutex);
    s.profiles[0].name = "renamed elsewhere";
  }
  EXPECT_FALSE(CanUndoRecord(s));
}

TEST_F(Recorder, StoppingAnEmptyRecordingLeavesAnEmptyList) {
  Toggle();
  Toggle();
  EXPECT_TRUE(Events().empty());
}

TEST_F(Recorder, InputReachingTheLockAfterTheStopIsDropped) {
  Toggle();
  const std::int64_t stampBeforeStop = s.recordStart + kSecond;
  Capture(KeyEv(0, 65, true), 0.5);
  Toggle();
  EXPECT_FALSE(AppendRecordedEvent(s, KeyEv(0, 65, false), stampBeforeStop));
  EXPECT_EQ(Events().size(), 1u);
  // Nor does it slip into the next recording with a time from before that one began.
  clock.Advance(5 * kSecond);
  Toggle();
  EXPECT_FALSE(AppendRecordedEvent(s, KeyEv(0, 65, false), stampBeforeStop));
  EXPECT_TRUE(Events().empty());
}

TEST_F(Recorder, ContinuedRecordingAppendsAfterTheKeptEvents) {
  Events() = {KeyEv(0.0, 65, true), ButtonEv(10.0, 2)};
  Continue();
  ASSERT_TRUE(s.recording);
  Capture(ButtonEv(0, 2), 1.0);
  Capture(ButtonEv(0, 4), 1.2);
  s.reqRecordStop = true;
  ProcessRequests(s, deps);
  const auto t = Times();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_NEAR(t[2], 10.55, 1e-9);
  EXPECT_NEAR(t[3], 10.75, 1e-9);
}

TEST_F(Recorder, UndoRestoresTheListBeforeTheContinuation) {
  const std::vector<UnifiedEvent> before = {KeyEv(0.0, 65, true), KeyEv(0.5, 65, false)};
  Events() = before;
  EXPECT_FALSE(CanUndoContinue(s));
  Continue();
  Capture(KeyEv(0, 66, true), 0.2);
  EXPECT_FALSE(CanUndoContinue(s));  // still recording
  Toggle();
  EXPECT_EQ(Events().size(), 3u);
  EXPECT_TRUE(CanUndoContinue(s));
  s.reqUndoContinue = true;
  ProcessRequests(s, deps);
  EXPECT_EQ(Events(), before);
  EXPECT_FALSE(CanUndoContinue(s));
}

TEST_F(Recorder, UndoIsWithdrawnByAnyLaterChange) {
  Events() = {KeyEv(0.0, 65, true)};
  Continue();
  Capture(KeyEv(0, 66, true), 0.2);
  Toggle();
  ASSERT_TRUE(CanUndoContinue(s));

  Events().back().vk = 67;  // an edit of the list
  EXPECT_FALSE(CanUndoContinue(s));
  Events().back().vk = 66;
  EXPECT_TRUE(CanUndoContinue(s));
  s.playing = true;
  EXPECT_FALSE(CanUndoContinue(s));
  s.playing = false;

  Toggle();  // a fresh recording
  Toggle();
  EXPECT_FALSE(CanUndoContinue(s));
  const auto after = Events();
  s.reqUndoContinue = true;
  ProcessRequests(s, deps);
  EXPECT_EQ(Events(), after);
}

// A backend that cannot ask where the pointer is puts it where it believes it is when a
// recording starts; that place is the recording's first move, so the playback starts there and
// the user's first move keeps its own time behind the keys recorded ahead of it.
TEST_F(Recorder, ASettledPointerIsTheFirstMoveAtTheStart) {
  input.SetSettles(true);
  input.SetCursor({640, 360});
  Toggle();
  ASSERT_TRUE(s.recording.load());
  EXPECT_EQ(input.Settled(), 1);
  Capture(KeyEv(0, 65, true), 0.5);
  Capture(MoveEv(0, 700, 400), 1.0);
  Toggle();
  const std::vector<UnifiedEvent> events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::MouseMove);
  EXPECT_EQ(events[0].x, 640);
  EXPECT_EQ(events[0].y, 360);
  EXPECT_EQ(Times(), (std::vector<double>{0.0, 0.5, 1.0}));
  // A continued recording settles again and starts with its own first move.
  Continue();
  EXPECT_EQ(input.Settled(), 2);
  Toggle();
  EXPECT_EQ(Events().size(), 4u);
  EXPECT_EQ(Events()[3].kind, EventKind::MouseMove);
}

TEST_F(Recorder, ABackendThatKnowsThePointerAddsNoMove) {
  Toggle();
  Capture(KeyEv(0, 65, true), 0.5);
  Toggle();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, EventKind::Key);
}

TEST_F(Recorder, RecordToggleWhilePlayingDoesNothing) {
  s.playing = true;
  Toggle();
  EXPECT_FALSE(s.recording);
  Continue();
  EXPECT_FALSE(s.recording);
}

TEST_F(Recorder, StoppingStopsTheToolsInTheSamePass) {
  Toggle();
  s.keySpamming = true;
  s.autoClicking = true;
  Toggle();
  EXPECT_FALSE(s.keySpamming);
  EXPECT_FALSE(s.autoClicking);
  EXPECT_TRUE(Events().empty());  // no tool toggle once the recording is over

  s.stopToolsWithMacro = false;
  Toggle();
  s.keySpamming = true;
  Toggle();
  EXPECT_TRUE(s.keySpamming);
}

TEST_F(Recorder, HotkeySwitchWhileRecordingAppendsOneToolToggle) {
  Toggle();
  clock.Advance(kSecond);
  ASSERT_TRUE(HandleHotkey(s, 117));
  ProcessRequests(s, deps);
  ASSERT_EQ(Events().size(), 1u);
  const UnifiedEvent& e = Events()[0];
  EXPECT_EQ(e.kind, EventKind::ToolToggle);
  EXPECT_EQ(e.vk, 1u);
  EXPECT_EQ(e.down, 1);
  EXPECT_DOUBLE_EQ(e.time, 1.0);
  // Nothing else in it: neither the hotkey nor the clicker's own input.
  ProcessRequests(s, deps);
  EXPECT_EQ(Events().size(), 1u);
}

}  // namespace
}  // namespace pw
