// The counter is QueryPerformanceCounter, scaled to the nanoseconds the core counts in. Sleeps
// wait on a high-resolution waitable timer, which wakes within a fraction of a millisecond where
// the system has one; elsewhere an ordinary waitable timer (about a millisecond) is used.
#include <windows.h>
#include <mmsystem.h>

#include <mutex>

#include "platform/clock.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

// Missing from the mingw-w64 headers of Debian bookworm.
constexpr DWORD kCreateWaitableTimerHighResolution = 0x00000002;
// SetThreadInformation(ThreadPowerThrottling) takes this record; the headers lack it too.
struct ThreadPowerThrottlingState {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
};
constexpr ULONG kThreadPowerThrottlingVersion = 1;
constexpr ULONG kThreadPowerThrottlingExecutionSpeed = 0x1;

std::int64_t QpcFrequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  return frequency;
}

std::int64_t QpcNowNs() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  const std::int64_t f = QpcFrequency();
  // Split to keep the product in range for counters of many days.
  const std::int64_t whole = c.QuadPart / f;
  const std::int64_t part = c.QuadPart % f;
  return whole * kQpcFrequency + part * kQpcFrequency / f;
}

// One timer per thread: each tool thread sleeps on its own.
HANDLE ThreadTimer() {
  struct Owner {
    win32::UniqueHandle timer;
    Owner() {
      HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, kCreateWaitableTimerHighResolution,
                                        TIMER_ALL_ACCESS);
      if (!h) h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
      timer.reset(h);
    }
  };
  thread_local Owner owner;
  return owner.timer.get();
}

void SleepNs(std::int64_t ns) {
  if (ns <= 0) return;
  HANDLE timer = ThreadTimer();
  LARGE_INTEGER due{};
  due.QuadPart = -((ns + 99) / 100);  // relative, in 100 ns units
  if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, INFINITE);
    return;
  }
  Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
}

class QpcClock final : public Clock {
 public:
  std::int64_t Now() override { return QpcNowNs(); }
  void SleepFor(std::int64_t ns) override {
    if (ns > 0) SleepUntil(QpcNowNs() + ns);
  }
  void SleepUntil(std::int64_t deadline) override {
    // A timer may wake a little early on a coarse system: sleep again for what is left.
    for (std::int64_t left = deadline - QpcNowNs(); left > 0; left = deadline - QpcNowNs()) {
      SleepNs(left);
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static QpcClock clock;
  return clock;
}

void UseFineTimerSlack() {
  // The system timer at 1 ms for the whole process (Sleep and the ordinary timers), and the
  // tool threads kept out of the power throttling that stretches their waits.
  static std::once_flag once;
  std::call_once(once, [] { timeBeginPeriod(1); });
  ThreadPowerThrottlingState state{kThreadPowerThrottlingVersion,
                                   kThreadPowerThrottlingExecutionSpeed, 0};
  SetThreadInformation(GetCurrentThread(), ThreadPowerThrottling, &state, sizeof state);
}

}  // namespace pw::platform
