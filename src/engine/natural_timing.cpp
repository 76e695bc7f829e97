// Natural timing of the periodic tools: varied intervals, points scattered around the fixed
// point, time limits, and the seedable generator behind them.
#include <algorithm>
#include <cmath>

#include "engine/tools.h"

namespace pw::detail {

std::uint64_t TimingRandom::Next() {
  // SplitMix64: every seed, 0 included, starts a full-period sequence.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::int64_t TimingRandom::Between(std::int64_t lo, std::int64_t hi) {
  const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
  if (span == 0) return static_cast<std::int64_t>(Next());  // the whole 64-bit range
  // Rejection keeps every value equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  std::uint64_t v = Next();
  while (v >= limit) v = Next();
  return lo + static_cast<std::int64_t>(v % span);
}

std::int64_t VariedIntervalNs(std::int64_t intervalNs, std::int32_t jitterMs, TimingRandom& rng) {
  if (jitterMs <= 0) return intervalNs;
  const std::int64_t jitterNs = std::int64_t{jitterMs} * 1'000'000;
  return std::max<std::int64_t>(1'000'000, intervalNs + rng.Between(-jitterNs, jitterNs));
}

platform::Point OffsetPoint(platform::Point center, std::int32_t radius, TimingRandom& rng) {
  if (radius <= 0) return center;
  const std::int64_t r = radius;
  for (;;) {
    const std::int64_t dx = rng.Between(-r, r);
    const std::int64_t dy = rng.Between(-r, r);
    if (dx * dx + dy * dy > r * r) continue;  // outside the disc: draw again
    return {static_cast<std::int32_t>(center.x + dx), static_cast<std::int32_t>(center.y + dy)};
  }
}

bool BeginRunIfNew(EngineState& s, EngineDeps& deps, const std::atomic<std::uint32_t>& runId,
                   std::uint64_t salt, ToolRun& run) {
  const std::uint32_t id = runId.load();
  if (run.active && run.id == id) return false;
  run.active = true;
  run.id = id;
  run.start = deps.clock.Now();
  run.sequenceNext = 0;
  const std::uint64_t seed = s.timingSeed.load();
  run.rng.state =
      (seed != 0 ? seed : static_cast<std::uint64_t>(run.start) * 0x2545F4914F6CDD1Dull) +
      salt * 0xD1B54A32D192ED03ull;
  return true;
}

std::int64_t StartDelayNs(std::int64_t delayMs, std::int64_t atMs, platform::Clock& clock) {
  constexpr std::int64_t kDayMs = 86'400'000;
  if (atMs > 0) {
    const std::int64_t now = clock.WallMs();
    if (atMs <= now) atMs += ((now - atMs) / kDayMs + 1) * kDayMs;
    return (atMs - now) * 1'000'000;
  }
  return delayMs > 0 ? delayMs * 1'000'000 : 0;
}

std::optional<std::int64_t> CountdownWait(const ToolRun& run, std::int64_t now,
                                          std::atomic<std::int64_t>& leftMs) {
  const std::int64_t left = run.start - now;
  if (left <= 0) {
    leftMs = 0;
    return std::nullopt;
  }
  leftMs = (left + 999'999) / 1'000'000;
  return std::min(left, kCountdownStepNs);
}

bool TimeLimitReached(std::int64_t limitMs, const ToolRun& run, std::int64_t now) {
  return limitMs > 0 && now - run.start >= limitMs * 1'000'000;
}

std::int64_t IntervalWithinLimit(std::int64_t limitMs, const ToolRun& run, std::int64_t now,
                                 std::int64_t intervalNs) {
  if (limitMs <= 0) return intervalNs;
  const std::int64_t left = run.start + limitMs * 1'000'000 - now;
  return std::clamp<std::int64_t>(left, 0, intervalNs);
}

}  // namespace pw::detail
