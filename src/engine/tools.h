// Private to the engine: the decision logic of each tool as plain functions. The tool threads
// only loop, wait and call these, so tests drive them step by step on a fake clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.h"

namespace pw::detail {

// ---- Synthesis -------------------------------------------------------------------------

// A mouse record with the given flags; dx, dy and mouse data as given, everything else 0.
platform::InputRecord MouseRecord(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0,
                                  std::uint32_t mouseData = 0);
// Keys sent with the extended flag: Page Up/Down, End, Home, the arrows, Insert, Delete.
bool IsExtendedKey(std::uint32_t vk);
// A key record from a scan code already looked up.
platform::InputRecord KeyRecord(std::uint16_t scanCode, bool extended, bool press);
// SendKey with press false for every target slot below the count (at most 256).
void ReleaseKeySpamTargets(EngineState& s, platform::Input& input);

// ---- Periodic tools --------------------------------------------------------------------

enum class CycleOutcome {
  Idle,    // the tool is stopped: wait for its event without time-out
  Again,   // the tool stopped itself: loop again at once
  Worked,  // one cycle done: wait `intervalNs` from the cycle's due time
};
struct CycleResult {
  CycleOutcome outcome = CycleOutcome::Idle;
  std::int64_t intervalNs = 0;
};

// ceil(max(1, h*3600000 + m*60000 + s*1000 + ms)) milliseconds, in nanoseconds, computed in
// double precision and capped far beyond any practical interval so it never overflows.
std::int64_t ToolIntervalNs(std::int32_t h, std::int32_t m, std::int32_t sec, std::int32_t ms);

// Due time of the next cycle: the interval counts from the end of this cycle, so the time the
// clicks themselves take (15 ms for a double click) is added to it. Computed once as an
// absolute deadline, so the wait itself adds nothing but its wake-up lateness.
std::int64_t NextDueTime(std::int64_t cycleEnd, std::int64_t intervalNs);

// How far ahead of a deadline a tool thread's sleep ends. A sleep wakes a little late (the
// timer interrupt and the scheduler, some 20 us here, more on a busy machine); ending it that
// much early lands the wake-up on the deadline without watching the counter for long. The
// lead follows the upper quartile of this thread's recent wake-up lateness, between 0 and
// `maxNs`: three wake-ups in four land early and watch the counter for the few microseconds
// left, the fourth lands late by about the spread of the lateness. A fixed lead (`adapts`
// false) sleeps until `maxNs` before every deadline and watches the counter for the rest.
class WakeLead {
 public:
  explicit WakeLead(std::int64_t maxNs, bool adapts = true)
      : max_(maxNs), lead_(adapts ? maxNs / 2 : maxNs), adapts_(adapts) {}
  std::int64_t Ns() const { return lead_; }
  // A sleep meant to end at `planned` woke at `woke` (counter time).
  void Observe(std::int64_t planned, std::int64_t woke) {
    if (!adapts_) return;
    lead_ += woke - planned > lead_ ? kUpSteps * kStepNs : -kStepNs;
    lead_ = lead_ < 0 ? 0 : (lead_ > max_ ? max_ : lead_);
  }

 private:
  // Up three steps on a late wake-up, down one on an early one: the lead settles where one
  // wake-up in four is later than it.
  static constexpr std::int64_t kStepNs = 500;
  static constexpr std::int64_t kUpSteps = 3;
  std::int64_t max_;
  std::int64_t lead_;
  bool adapts_;
};

// Waits for `own` or `quit` until the counter reaches `deadline` (nanoseconds of `clock`).
// Sleeps in the kernel until `lead` before the deadline and polls the counter for the rest,
// so the wake-up lands on the deadline rather than a scheduler tick after it; how late the
// sleep woke teaches `lead`. `keepWaiting` is polled while spinning; when it turns false the
// wait ends early (reported as First).
template <typename KeepWaiting>
platform::WaitResult WaitUntilDeadline(platform::Clock& clock, platform::Event& own,
                                       platform::Event& quit, std::int64_t deadline, WakeLead& lead,
                                       KeepWaiting keepWaiting);
// The same without events: sleeps until `lead` before the deadline, then polls the counter.
void SleepUntilDeadline(platform::Clock& clock, std::int64_t deadline, WakeLead& lead);

// Polls the counter until `deadline`; false as soon as `keepWaiting` turns false.
template <typename KeepWaiting>
bool SpinUntil(platform::Clock& clock, std::int64_t deadline, KeepWaiting keepWaiting);

// A small seedable generator (SplitMix64): one seed always gives the same run, so tests can
// check every drawn interval and point. Not for anything secret.
struct TimingRandom {
  std::uint64_t state = 0;
  std::uint64_t Next();
  // Uniform in [lo, hi] (lo <= hi).
  std::int64_t Between(std::int64_t lo, std::int64_t hi);
};

// The interval varied by a uniform draw in [-jitterMs, +jitterMs] milliseconds, never below
// 1 ms; the interval itself when jitterMs is 0 or less (nothing is drawn then).
std::int64_t VariedIntervalNs(std::int64_t intervalNs, std::int32_t jitterMs, TimingRandom& rng);
// A point drawn uniformly from the disc of `radius` pixels around `center`; `center` itself
// when the radius is 0 or less (nothing is drawn then).
platform::Point OffsetPoint(platform::Point center, std::int32_t radius, TimingRandom& rng);

// What a periodic tool keeps for the run in progress: when it began and its generator.
struct ToolRun {
  bool active = false;
  std::uint32_t id = 0;  // the run id it belongs to
  std::int64_t start = 0;
  TimingRandom rng;
  std::int32_t sequenceNext = 0;  // the click sequence's next point
};
// Starts `run` when the tool's run id moved on: the start time and the generator seeded with
// `timingSeed` (plus `salt`, so the two tools draw apart) or, with seed 0, from the clock.
// True when a new run began.
bool BeginRunIfNew(EngineState& s, EngineDeps& deps, const std::atomic<std::uint32_t>& runId,
                   std::uint64_t salt, ToolRun& run);

// How long a started tool waits before its run: until the wall-clock time `atMs` when one is
// set (moved on by whole days while it lies in the past), else `delayMs`; in nanoseconds, 0
// for none.
std::int64_t StartDelayNs(std::int64_t delayMs, std::int64_t atMs, platform::Clock& clock);
// How often a counting-down tool wakes to publish what is left.
inline constexpr std::int64_t kCountdownStepNs = 100'000'000;
// A periodic tool's run that has not reached its start (`run.start`, moved on by the delay):
// publishes the milliseconds left in `leftMs` and returns how long to wait before looking
// again; nullopt (and 0 published) once the run has started.
std::optional<std::int64_t> CountdownWait(const ToolRun& run, std::int64_t now,
                                          std::atomic<std::int64_t>& leftMs);
// True when a time limit is set and the run has reached it; `intervalNs` is cut so that the
// next cycle comes no later than the limit.
bool TimeLimitReached(std::int64_t limitMs, const ToolRun& run, std::int64_t now);
std::int64_t IntervalWithinLimit(std::int64_t limitMs, const ToolRun& run, std::int64_t now,
                                 std::int64_t intervalNs);

// One pass of the auto-clicker loop: stopped, count or time reached, or one click cycle.
CycleResult RunClickerCycle(EngineState& s, EngineDeps& deps, ToolRun& run);
// The same with a run of its own for this one cycle.
CycleResult RunClickerCycle(EngineState& s, EngineDeps& deps);

// State the key spammer keeps for itself between cycles.
struct KeySpamLocal {
  std::int32_t rotation = 0;
  std::array<std::uint32_t, kKeySpamSlots> cachedKey;
  std::array<std::uint16_t, kKeySpamSlots> cachedScan{};
  std::array<bool, kKeySpamSlots> cachedExtended{};
  ToolRun run;
  KeySpamLocal() { cachedKey.fill(0xFFFFFFFFu); }
};
CycleResult RunKeySpamCycle(EngineState& s, EngineDeps& deps, KeySpamLocal& local);

// Appends `vk` to the key-spammer targets while fewer than three are set.
void AddKeySpamTarget(EngineState& s, std::uint32_t vk);

// ---- Recorder --------------------------------------------------------------------------

// Shifts the events recorded after the first `kept` so that a fresh recording starts at 0 and
// a continued one `gap` seconds after its last kept event, and further when its first press
// would make a double click with the last kept press of the same button (`threshold` seconds).
void RebaseTimes(std::vector<UnifiedEvent>& events, std::uint64_t kept, double gap,
                 double threshold);
// CanUndoContinue with profilesMutex already held.
bool CanUndoContinueLocked(const EngineState& s) PW_REQUIRES(s.profilesMutex);

// ---- Player ----------------------------------------------------------------------------

// Keys and buttons a playback pressed and has not released yet, in pressing order, so that
// the end of the playback can release them (a macro cut short must not leave Ctrl held).
struct HeldInputs {
  std::vector<std::uint32_t> keys;     // virtual-key codes
  std::vector<std::uint32_t> buttons;  // button codes 1, 2, 4, 5, 6
  bool empty() const { return keys.empty() && buttons.empty(); }
};

// One pass over a copy of the events.
struct PlayerPass {
  std::vector<UnifiedEvent> events;
  std::size_t next = 0;        // index of the next event to perform
  double prevTarget = 0.0;     // target time of the event performed last
  platform::Point cur{};       // where the player believes the pointer is
  platform::Point lastSent{};  // last point injected while gliding
  bool done() const { return next >= events.size(); }
};

// Starts a pass: moves the pointer to the first recorded pointer position, if any.
PlayerPass BeginPass(EngineDeps& deps, std::vector<UnifiedEvent> events);

// Performs what is due `elapsed` seconds after the pass start, at speed `speed`: every event
// whose target time has come, in order, while `playing` and `running` hold; and, while the
// next event is a move still in the future, the point on the way to it. Returns the time
// (seconds from the pass start) at which it next wants to run; nullopt when it has nothing to
// wait for (the pass is done, or the next target is unreachable, as with speed 0).
std::optional<double> AdvancePlayer(EngineState& s, EngineDeps& deps, PlayerPass& pass,
                                    HeldInputs& held, double speed, double elapsed);

// Injects one recorded event and keeps `held` up to date.
void PerformEvent(EngineState& s, EngineDeps& deps, PlayerPass& pass, HeldInputs& held,
                  const UnifiedEvent& e);

// Releases everything in `held`, keys and buttons in the reverse order of their presses.
void ReleaseHeld(platform::Input& input, HeldInputs& held);

// The countdown of a delayed playback start (player thread), publishing `playCountdownMs`;
// true once it is over (at once without a delay), false when the playback was stopped first.
bool WaitForPlayStart(EngineState& s, EngineDeps& deps);

// The end of a playback: `playing` false, held input released, and the two tools stopped when
// `stopToolsWithMacro` is on.
void EndPlayback(EngineState& s, EngineDeps& deps, HeldInputs& held);

// Presses again what a pause released, keys first, in their pressing order.
void PressHeld(platform::Input& input, const HeldInputs& held);
// Whether a playback that has completed `passesDone` passes goes on: it loops, or it has
// passes of its repeat count left (a count of 1 or less plays once).
bool PlaysAnotherPass(const EngineState& s, std::int32_t passesDone);
// Publishes event k of n and the elapsed and total time of the pass at `speed`.
void PublishProgress(EngineState& s, const PlayerPass& pass, double speed, double elapsed);
// Holds a paused pass (player thread): releases what the macro holds, waits for the resume,
// a stop or shutdown, and on resume presses it again. Returns the time the pause lasted.
std::int64_t HoldWhilePaused(EngineState& s, EngineDeps& deps, PlayerPass& pass, HeldInputs& held);

// ---- Template bodies -------------------------------------------------------------------

template <typename KeepWaiting>
platform::WaitResult WaitUntilDeadline(platform::Clock& clock, platform::Event& own,
                                       platform::Event& quit, std::int64_t deadline, WakeLead& lead,
                                       KeepWaiting keepWaiting) {
  const std::int64_t wakeAt = deadline - lead.Ns();
  const std::int64_t sleepLeft = wakeAt - clock.Now();
  if (sleepLeft > 0) {
    platform::WaitResult r = platform::WaitAny(own, quit, sleepLeft);
    if (r != platform::WaitResult::Timeout) return r;
    lead.Observe(wakeAt, clock.Now());
  }
  return SpinUntil(clock, deadline, keepWaiting) ? platform::WaitResult::Timeout
                                                 : platform::WaitResult::First;
}

template <typename KeepWaiting>
bool SpinUntil(platform::Clock& clock, std::int64_t deadline, KeepWaiting keepWaiting) {
  // A clock that does not move while we spin is not a real one: let it jump instead.
  std::int64_t last = clock.Now();
  int still = 0;
  while (last < deadline) {
    if (!keepWaiting()) return false;
    const std::int64_t now = clock.Now();
    if (now == last && ++still > 4096) {
      clock.SleepUntil(deadline);
      break;
    }
    last = now;
  }
  return true;
}

// The most the periodic tools watch the counter before a deadline.
inline constexpr std::int64_t kToolSpinNs = 50'000;

// The loop shared by the auto-clicker and the key spammer. A cycle runs at once after a wake
// by the tool's event (a start clicks at once) and otherwise one interval after the previous
// cycle ended.
template <typename Cycle>
inline void RunPeriodicTool(EngineState& s, EngineDeps& deps, platform::Event& own, Cycle cycle) {
  platform::UseFineTimerSlack();
  if (!s.running.load()) return;
  WakeLead lead(kToolSpinNs);
  while (s.running.load()) {
    // A signal that came before this cycle reads the state is answered by this cycle; left
    // pending it would cut the next wait short.
    own.TryConsume();
    const CycleResult r = cycle();
    if (r.outcome == CycleOutcome::Again) continue;
    if (r.outcome == CycleOutcome::Idle) {
      // A run that reached its count or time ended here, with no request that would have
      // told anyone.
      TellStatusListeners(s);
      platform::WaitAny(own, *s.quitEvent, -1);
      continue;
    }
    const std::int64_t next = NextDueTime(deps.clock.Now(), r.intervalNs);
    WaitUntilDeadline(deps.clock, own, *s.quitEvent, next, lead, [&] { return s.running.load(); });
  }
}

}  // namespace pw::detail
