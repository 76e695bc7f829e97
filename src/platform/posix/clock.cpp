#include "platform/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace pw::platform {
namespace {

std::int64_t MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kQpcFrequency + ts.tv_nsec;
}

void SleepUntilMonotonic(std::int64_t deadline) {
  timespec ts{};
  ts.tv_sec = deadline / kQpcFrequency;
  ts.tv_nsec = deadline % kQpcFrequency;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

class SteadyClock final : public Clock {
 public:
  std::int64_t Now() override { return MonotonicNow(); }
  void SleepFor(std::int64_t ns) override {
    if (ns > 0) SleepUntilMonotonic(MonotonicNow() + ns);
  }
  void SleepUntil(std::int64_t deadline) override { SleepUntilMonotonic(deadline); }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

void UseFineTimerSlack() { prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL); }

}  // namespace pw::platform
