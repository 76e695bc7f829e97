#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"

namespace pw::platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(Event, AutoResetIsServedOnce) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  own.Set();
  own.Set();  // twice before the wait: still one wake-up
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::First);
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Timeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  quit.Set();
  quit.Set();
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Second);
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Second);
  quit.Reset();
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Timeout);
}

TEST(Event, FirstWinsWhenBothAreSignalled) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  own.Set();
  quit.Set();
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::First);
  EXPECT_EQ(WaitAny(own, quit, 0), WaitResult::Second);
}

TEST(Event, TimeOutIsHonoured) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  const std::int64_t start = SystemClock().Now();
  EXPECT_EQ(WaitAny(own, quit, 20 * kMs), WaitResult::Timeout);
  const std::int64_t waited = SystemClock().Now() - start;
  EXPECT_GE(waited, 20 * kMs);
  EXPECT_LT(waited, 2000 * kMs);
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  Event own(Event::Mode::AutoReset), quit(Event::Mode::ManualReset);
  std::thread setter([&] {
    SystemClock().SleepFor(10 * kMs);
    quit.Set();
  });
  EXPECT_EQ(WaitAny(own, quit, -1), WaitResult::Second);
  setter.join();
}

}  // namespace
}  // namespace pw::platform
