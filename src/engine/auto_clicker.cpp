// The auto-clicker: its thread, one click cycle, and its three request handlers.
#include <algorithm>

#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw::detail {
namespace {

struct ButtonFlags {
  std::uint32_t press, release;
};

ButtonFlags FlagsOfAutoButton(std::int32_t button) {
  switch (button) {
    case 0: return {platform::kMouseLeftDown, platform::kMouseLeftUp};
    case 1: return {platform::kMouseRightDown, platform::kMouseRightUp};
    case 2: return {platform::kMouseMiddleDown, platform::kMouseMiddleUp};
    default: return {0, 0};  // sent as given: records that do nothing
  }
}

// The buttons the auto-clicker may hold, as press flag and release flag.
constexpr ButtonFlags kAutoButtons[] = {
    {platform::kMouseLeftDown, platform::kMouseLeftUp},
    {platform::kMouseRightDown, platform::kMouseRightUp},
    {platform::kMouseMiddleDown, platform::kMouseMiddleUp},
};

// A press noted as held once it is sent, and its release sent only by whoever clears the note:
// the clicker after its hold, or a stop that came during it (then the clicker sends nothing).
// A stop between the press and its note finds nothing to release, and the clicker's own release
// follows after the hold; the release never goes out before its press.
void PressHeld(EngineState& s, EngineDeps& deps, const ButtonFlags& b) {
  deps.input.Send(MouseRecord(b.press));
  if (b.press != 0) s.autoHeldButtons.fetch_or(b.press);
}
void ReleaseHeld(EngineState& s, EngineDeps& deps, const ButtonFlags& b) {
  if (b.press != 0 && (s.autoHeldButtons.fetch_and(~b.press) & b.press) == 0) return;
  deps.input.Send(MouseRecord(b.release));
}

// Waits `ns` on the tool's clock, sleeping first and watching the counter for the end.
void PauseFor(EngineDeps& deps, std::int64_t ns) {
  if (ns <= 0) return;
  // The holds and the double click's gap of the clicker thread, learnt apart from its interval.
  thread_local WakeLead lead(kToolSpinNs);
  SleepUntilDeadline(deps.clock, deps.clock.Now() + ns, lead);
}

}  // namespace

CycleResult RunClickerCycle(EngineState& s, EngineDeps& deps, ToolRun& run) {
  if (!s.autoClicking.load()) {
    // The run is over: its final count stays readable until the next run ends.
    if (const std::int32_t n = s.autoClickCount.exchange(0); n != 0) s.autoClickLast = n;
    run.active = false;
    s.autoCountdownMs = 0;  // a stop during the countdown cancels the start
    return {CycleOutcome::Idle, 0};
  }
  if (BeginRunIfNew(s, deps, s.autoRunId, 1, run)) {
    // The run, its time limit with it, begins once the countdown is over.
    run.start += StartDelayNs(s.autoStartDelayMs.load(), s.autoStartAtMs.load(), deps.clock);
  }
  if (const auto wait = CountdownWait(run, deps.clock.Now(), s.autoCountdownMs)) {
    return {CycleOutcome::Worked, *wait};
  }
  const std::int64_t limitMs = s.autoStopAfterMs.load();
  if ((s.autoRepeatMode.load() == 0 && s.autoClickCount.load() >= s.autoRepeatTimes.load()) ||
      TimeLimitReached(limitMs, run, deps.clock.Now())) {
    // Reaching the count or the time stops the tool without releasing anything.
    s.autoClicking = false;
    return {CycleOutcome::Again, 0};
  }
  ButtonFlags flags = FlagsOfAutoButton(s.autoButton.load());
  const std::int32_t points = std::clamp(s.clickSequenceCount.load(), 0, kClickSequenceCap);
  if (s.autoSequenceOn.load() && points > 0) {
    // One point per cycle, in turn, each with its own button.
    if (run.sequenceNext < 0 || run.sequenceNext >= points) run.sequenceNext = 0;
    const SequencePoint target =
        UnpackSequencePoint(s.clickSequence[static_cast<std::size_t>(run.sequenceNext)].load());
    run.sequenceNext = (run.sequenceNext + 1) % points;
    const platform::Point p = OffsetPoint({target.x, target.y}, s.autoOffsetRadius.load(), run.rng);
    SendAbsoluteMove(deps.input, p.x, p.y);
    flags = FlagsOfAutoButton(target.button);
  } else if (s.autoLocationMode.load() == 1) {
    const platform::Point p =
        OffsetPoint({s.autoFixedX.load(), s.autoFixedY.load()}, s.autoOffsetRadius.load(), run.rng);
    SendAbsoluteMove(deps.input, p.x, p.y);
  }
  const int clicks = s.autoClickType.load() == 1 ? 2 : 1;
  const std::int64_t holdNs = std::int64_t{std::max(0, s.autoHoldMs.load())} * 1'000'000;
  for (int i = 0; i < clicks; ++i) {
    PressHeld(s, deps, flags);
    PauseFor(deps, holdNs);
    ReleaseHeld(s, deps, flags);
    if (i == 0 && clicks == 2) {
      // The two clicks of a double click about 15 ms apart, release to press.
      PauseFor(deps, static_cast<std::int64_t>(0.015 * static_cast<double>(s.qpcFrequency)));
    }
  }
  s.autoClickCount.fetch_add(1);
  const std::int64_t interval =
      VariedIntervalNs(ToolIntervalNs(s.autoHours.load(), s.autoMinutes.load(),
                                      s.autoSeconds.load(), s.autoMillis.load()),
                       s.autoJitterMs.load(), run.rng);
  return {CycleOutcome::Worked, IntervalWithinLimit(limitMs, run, deps.clock.Now(), interval)};
}

CycleResult RunClickerCycle(EngineState& s, EngineDeps& deps) {
  ToolRun run;
  run.id = s.autoRunId.load();
  run.active = true;
  run.start = deps.clock.Now();
  run.rng.state = s.timingSeed.load();
  return RunClickerCycle(s, deps, run);
}

namespace {

// The releases of the buttons the clicker holds at a stop (left, right, middle, in that order),
// and of nothing else: a release no press preceded reaches the focused program as a click's end.
void ReleaseAutoHeldButtons(EngineState& s, EngineDeps& deps) {
  const std::uint32_t held = s.autoHeldButtons.exchange(0);
  for (const ButtonFlags& b : kAutoButtons) {
    if (held & b.press) deps.input.Send(MouseRecord(b.release));
  }
}

}  // namespace

void AutoToggle(EngineState& s, EngineDeps& deps) {
  bool was = s.autoClicking.load();
  if (!was && FastStartWaits(s, FastTool::Auto)) return;
  while (!s.autoClicking.compare_exchange_weak(was, !was)) {}
  if (!was) s.autoRunId.fetch_add(1);
  if (was) ReleaseAutoHeldButtons(s, deps);
  SignalEvent(s.autoClickEvent);
}

void AutoStart(EngineState& s, EngineDeps&) {
  if (s.autoClicking.load() || FastStartWaits(s, FastTool::Auto)) return;
  s.autoRunId.fetch_add(1);
  s.autoClicking = true;
  SignalEvent(s.autoClickEvent);
}

void AutoStop(EngineState& s, EngineDeps& deps) {
  if (!s.autoClicking.exchange(false)) return;
  ReleaseAutoHeldButtons(s, deps);
  SignalEvent(s.autoClickEvent);
}

}  // namespace pw::detail

namespace pw {

void AutoClickerThread(EngineState& s, EngineDeps& deps) {
  detail::ToolRun run;
  detail::RunPeriodicTool(s, deps, *s.autoClickEvent,
                          [&] { return detail::RunClickerCycle(s, deps, run); });
}

}  // namespace pw
