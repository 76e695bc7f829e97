// Monotonic time and sleeps.
//
// Time stamps are counter values in nanoseconds of a monotonic clock; kQpcFrequency counts per
// second. A duration in seconds is a counter difference divided by kQpcFrequency.
#pragma once

#include <chrono>
#include <cstdint>

namespace pw::platform {

inline constexpr std::int64_t kQpcFrequency = 1'000'000'000;

// Safe for concurrent use from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t Now() = 0;                      // counter value now
  virtual void SleepFor(std::int64_t ns) = 0;          // at least ns
  virtual void SleepUntil(std::int64_t deadline) = 0;  // until Now() >= deadline
  // The wall clock, in milliseconds since the Unix epoch: for starts at a time of day.
  virtual std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

// The process's real clock (steady clock; sleeps with clock_nanosleep).
Clock& SystemClock();

// Lowers the calling thread's timer slack to 1 us so that short sleeps and timed waits wake on
// time. Called by every tool thread when it starts.
void UseFineTimerSlack();

}  // namespace pw::platform
