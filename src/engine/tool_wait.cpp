#include <cmath>

#include "engine/tools.h"

namespace pw::detail {

std::int64_t ToolIntervalNs(std::int32_t h, std::int32_t m, std::int32_t sec, std::int32_t ms) {
  const double total = static_cast<double>(h) * 3'600'000.0 + static_cast<double>(m) * 60'000.0 +
                       static_cast<double>(sec) * 1000.0 + static_cast<double>(ms);
  const double waitMs = std::ceil(std::max(1.0, total));
  // About 3 years: longer waits would overflow the nanosecond deadline.
  constexpr double kMaxMs = 1e11;
  return static_cast<std::int64_t>(std::min(waitMs, kMaxMs)) * 1'000'000;
}

std::int64_t NextDueTime(std::int64_t cycleEnd, std::int64_t intervalNs) {
  return cycleEnd + intervalNs;
}

void SleepUntilDeadline(platform::Clock& clock, std::int64_t deadline, WakeLead& lead) {
  const std::int64_t wakeAt = deadline - lead.Ns();
  if (wakeAt > clock.Now()) {
    clock.SleepUntil(wakeAt);
    lead.Observe(wakeAt, clock.Now());
  }
  SpinUntil(clock, deadline, [] { return true; });
}

}  // namespace pw::detail
