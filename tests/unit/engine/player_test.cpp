// The player's decisions at given elapsed times, without its thread.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"

namespace pw {
namespace {

using test::ButtonEv;
using test::Ev;
using test::KeyEv;
using test::MoveEv;

struct Player : test::EngineFixture {
  Player() {
    input.SetScreen({65536, 65536});  // normalised coordinates equal pixels
    s.playing = true;
  }
  detail::PlayerPass pass;
  detail::HeldInputs held;

  void Begin(std::vector<UnifiedEvent> events) {
    pass = detail::BeginPass(deps, std::move(events));
  }
  std::optional<double> At(double elapsed, double speed = 1.0) {
    return detail::AdvancePlayer(s, deps, pass, held, speed, elapsed);
  }
  std::vector<platform::Point> Moves() {
    std::vector<platform::Point> out;
    for (const auto& r : input.Records()) {
      if (r.flags == 0x8001) out.push_back({r.dx, r.dy});
    }
    return out;
  }
};

TEST_F(Player, SpeedTwoHalvesTheSchedule) {
  Begin({KeyEv(1.0, 65, true), KeyEv(3.0, 65, false)});
  EXPECT_EQ(At(0.0, 2.0), std::optional<double>(0.5));
  EXPECT_EQ(At(0.49, 2.0), std::optional<double>(0.5));
  EXPECT_TRUE(input.Records().empty());
  EXPECT_EQ(At(0.5, 2.0), std::optional<double>(1.5));
  EXPECT_EQ(input.Records().size(), 1u);
  EXPECT_EQ(At(1.4999, 2.0), std::optional<double>(1.5));
  EXPECT_EQ(input.Records().size(), 1u);
  EXPECT_EQ(At(1.5, 2.0), std::nullopt);
  EXPECT_TRUE(pass.done());
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{8, 10}));
}

TEST_F(Player, LateEventsArePerformedAtOnceInOrder) {
  Begin({KeyEv(0.1, 65, true), KeyEv(0.2, 66, true), KeyEv(5.0, 67, true)});
  EXPECT_EQ(At(1.0), std::optional<double>(5.0));
  EXPECT_EQ(input.Records().size(), 2u);
}

TEST_F(Player, SpeedZeroWaitsUntilStopped) {
  Begin({KeyEv(0.0, 65, true), KeyEv(1.0, 65, false)});
  EXPECT_EQ(At(100.0, 0.0), std::nullopt);  // 0 / 0: never due
  EXPECT_TRUE(input.Records().empty());
  EXPECT_FALSE(pass.done());
}

TEST_F(Player, StartsAtTheFirstPointerPosition) {
  input.SetCursor({7, 9});
  Begin({Ev(EventKind::MouseDelta, 0.0, 5, 5), KeyEv(0.1, 65, true), MoveEv(0.2, 300, 400)});
  EXPECT_EQ(Moves(), (std::vector<platform::Point>{{300, 400}}));
  EXPECT_EQ(pass.cur, (platform::Point{300, 400}));

  input.Clear();
  Begin({Ev(EventKind::MouseDelta, 0.0, 5, 5), Ev(EventKind::MouseDelta, 0.1, 1, 0)});
  EXPECT_TRUE(input.Records().empty());  // relative-only recordings do not move the pointer
  EXPECT_EQ(pass.cur, (platform::Point{7, 9}));
  EXPECT_EQ(pass.lastSent, (platform::Point{-1, -1}));
  At(1.0);
  const auto r = input.Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].flags, 1u);
  EXPECT_EQ(r[0].dx, 5);
  EXPECT_EQ(r[1].dx, 1);
}

TEST_F(Player, MovesGlideThroughEachPointOnceAndEndOnTheTarget) {
  Begin({MoveEv(0.0, 0, 0), MoveEv(1.0, 100, 0)});
  input.Clear();
  for (int ms = 0; ms <= 1000; ++ms) At(ms / 1000.0);
  const auto moves = Moves();
  ASSERT_GT(moves.size(), 50u);
  EXPECT_EQ(moves.back(), (platform::Point{100, 0}));
  for (std::size_t i = 1; i < moves.size(); ++i) {
    EXPECT_GT(moves[i].x, moves[i - 1].x) << "point " << i << " injected twice or backwards";
    EXPECT_EQ(moves[i].y, 0);
  }
}

TEST_F(Player, GlidingAsksToRunAgainSoon) {
  Begin({MoveEv(0.0, 0, 0), MoveEv(1.0, 100, 0)});
  At(0.0);
  const auto next = At(0.5);
  ASSERT_TRUE(next);
  EXPECT_NEAR(*next, 0.501, 1e-9);
  EXPECT_EQ(Moves().back(), (platform::Point{50, 0}));
}

TEST_F(Player, ButtonsKeysAndWheel) {
  UnifiedEvent wheel = Ev(EventKind::Wheel, 0.0);
  wheel.wheelDelta = -240;
  Begin({ButtonEv(0.0, 2, 10, 20), ButtonEv(0.0, 4, 10, 20), ButtonEv(0.0, 128, 1, 1, 6),
         ButtonEv(0.0, 256, 1, 1, 6), ButtonEv(0.0, 128, 1, 1, 0), wheel});
  input.Clear();
  At(0.0);
  const auto r = input.Records();
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[0].flags, 0x8001u);  // each button at its point
  EXPECT_EQ(r[1].flags, 2u);
  EXPECT_EQ(r[3].flags, 4u);
  EXPECT_EQ(r[5].flags, 128u);
  EXPECT_EQ(r[5].mouseData, 2u);  // second X button
  EXPECT_EQ(r[7].flags, 256u);
  EXPECT_EQ(r[7].mouseData, 2u);
  EXPECT_EQ(r[9].mouseData, 1u);  // an older press without a number: the first X button
  EXPECT_EQ(r[10].flags, 0x800u);
  EXPECT_EQ(static_cast<std::int32_t>(r[10].mouseData), -240);
}

TEST_F(Player, ToolTogglesRaiseRequests) {
  Begin({Ev(EventKind::ToolToggle, 0.0, 0, 0, 0, 1, 1),
         Ev(EventKind::ToolToggle, 0.0, 0, 0, 0, 9, 1)});
  At(0.0);
  EXPECT_TRUE(s.reqAutoStart);
  EXPECT_TRUE(EngineWoken());
  ProcessRequests(s, deps);
  EXPECT_TRUE(s.autoClicking);
  // With stopToolsWithMacro the end of the playback stops it again.
  detail::EndPlayback(s, deps, held);
  ProcessRequests(s, deps);
  EXPECT_FALSE(s.autoClicking);
  EXPECT_FALSE(s.playing);
}

TEST_F(Player, AStopMidPassReleasesEverythingThePassHolds) {
  Begin({KeyEv(0.0, 17, true), ButtonEv(0.1, 2), KeyEv(0.2, 65, true), KeyEv(0.3, 65, false),
         ButtonEv(0.4, 128, 0, 0, 5), KeyEv(5.0, 17, false)});
  At(1.0);
  s.reqPlayStop = true;
  ProcessRequests(s, deps);  // the handler's own left up and right up
  input.Clear();
  EXPECT_EQ(At(1.1), std::nullopt);  // the pass notices the stop
  detail::EndPlayback(s, deps, held);
  const auto r = input.Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].flags, 256u);  // X button up
  EXPECT_EQ(r[0].mouseData, 1u);
  EXPECT_EQ(r[1].flags, 4u);  // left up
  EXPECT_EQ(r[2].type, platform::InputType::Keyboard);
  EXPECT_EQ(r[2].flags, 10u);  // Ctrl released; A was released by the macro itself
  EXPECT_EQ(r[2].scanCode, input.ScanCodeOf(17));
  EXPECT_TRUE(held.empty());
}

TEST_F(Player, ANaturalEndReleasesWhatTheMacroLeftHeld) {
  Begin({KeyEv(0.0, 16, true), KeyEv(0.1, 66, true), KeyEv(0.2, 66, false)});
  At(1.0);
  ASSERT_TRUE(pass.done());
  input.Clear();
  detail::EndPlayback(s, deps, held);
  const auto r = input.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].scanCode, input.ScanCodeOf(16));
  EXPECT_EQ(r[0].flags, 10u);
}

TEST_F(Player, StopHandlersReleaseLeftAndRight) {
  s.playing = false;
  s.reqPlayToggle = true;
  ProcessRequests(s, deps);
  ASSERT_TRUE(s.playing);
  EXPECT_TRUE(input.Records().empty());
  s.reqPlayToggle = true;
  ProcessRequests(s, deps);
  EXPECT_EQ(Flags(), (std::vector<std::uint32_t>{4, 16}));
  input.Clear();
  s.reqPlayStop = true;  // not playing: nothing
  ProcessRequests(s, deps);
  EXPECT_TRUE(input.Records().empty());
}

}  // namespace
}  // namespace pw
