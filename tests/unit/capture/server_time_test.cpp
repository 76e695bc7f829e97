// The X server's millisecond event times mapped onto the program's clock.
#include "platform/x11/x11_server_time.h"

#include <gtest/gtest.h>

namespace pw::platform::x11 {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kT0 = 5'000 * kMs;  // our clock when the first event was read

TEST(ServerTimeMap, PromptReadsKeepTheirTimeLateOnesTheServers) {
  ServerTimeMap map;
  EXPECT_EQ(map.Stamp(1000, kT0), kT0);
  // Read 0.4 ms after its server millisecond: read promptly, its reading time stands.
  EXPECT_EQ(map.Stamp(1004, kT0 + 4 * kMs + 400'000), kT0 + 4 * kMs + 400'000);
  // Read 30 ms after it happened (the thread was held up): stamped from the server's time,
  // in the middle of the window a prompt reading would have fallen in.
  EXPECT_EQ(map.Stamp(1010, kT0 + 40 * kMs), kT0 + 10 * kMs + 750'000);
  // Two events the server sent 3 ms apart but that were read together keep their gap.
  const std::int64_t a = map.Stamp(1020, kT0 + 50 * kMs);
  const std::int64_t b = map.Stamp(1023, kT0 + 50 * kMs);
  EXPECT_EQ(b - a, 3 * kMs);
}

TEST(ServerTimeMap, TheOffsetIsTheQuickestReadingSeen) {
  ServerTimeMap map;
  EXPECT_EQ(map.Stamp(1000, kT0 + 5 * kMs), kT0 + 5 * kMs);  // the first reading was late
  // A quicker one lowers the offset; it cannot go before the event ahead of it, though.
  EXPECT_EQ(map.Stamp(1001, kT0 + 1 * kMs), kT0 + 5 * kMs);
  EXPECT_EQ(map.Stamp(1020, kT0 + 40 * kMs), kT0 + 20 * kMs + 750'000);
}

TEST(ServerTimeMap, SurvivesTheServerClockWrappingAndAJumpBack) {
  ServerTimeMap map;
  EXPECT_EQ(map.Stamp(0xFFFFFFF0u, kT0), kT0);
  // 21 ms later across the wrap of the 32-bit milliseconds, read late.
  EXPECT_EQ(map.Stamp(0x00000005u, kT0 + 60 * kMs), kT0 + 21 * kMs + 750'000);
  // A server clock that went back two minutes (a server restarted) is anchored afresh, so
  // nothing is stamped before what was already read.
  const std::uint32_t back = 0x00000005u - 120'000u;
  EXPECT_EQ(map.Stamp(back, kT0 + 70 * kMs), kT0 + 70 * kMs);
  EXPECT_EQ(map.Stamp(back + 2, kT0 + 72 * kMs + 300'000), kT0 + 72 * kMs + 300'000);
  EXPECT_EQ(map.Stamp(back + 10, kT0 + 95 * kMs), kT0 + 80 * kMs + 750'000);
}

TEST(ServerTimeMap, AnEventReadLateNeverGoesBeforeTheOneAheadOfIt) {
  ServerTimeMap map;
  EXPECT_EQ(map.Stamp(1000, kT0), kT0);
  // Read 1.4 ms into its server millisecond: prompt, its reading time stands.
  EXPECT_EQ(map.Stamp(1010, kT0 + 10 * kMs + 1'400'000), kT0 + 10 * kMs + 1'400'000);
  // The next event of the same millisecond read 2 ms in counts as late; the server's time
  // would put it 0.65 ms before the one ahead of it, so it keeps that one's time.
  EXPECT_EQ(map.Stamp(1010, kT0 + 12 * kMs), kT0 + 10 * kMs + 1'400'000);
  EXPECT_EQ(map.Stamp(1011, kT0 + 11 * kMs + 500'000), kT0 + 11 * kMs + 500'000);
}

}  // namespace
}  // namespace pw::platform::x11
