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
    case 0:
      return {platform::kMouseLeftDown, platform::kMouseLeftUp};
    case 1:
      return {platform::kMouseRightDown, platform::kMouseRightUp};
    case 2:
      return {platform::kMouseMiddleDown, platform::kMouseMiddleUp};
    default:
      return {0, 0};  // sent as given: records that do nothing
  }
}

}  // namespace

CycleResult RunClickerCycle(EngineState& s, EngineDeps& deps) {
  if (!s.autoClicking.load()) {
    // The run is over: its final count stays readable until the next run ends.
    if (const std::int32_t n = s.autoClickCount.exchange(0); n != 0) s.autoClickLast = n;
    return {CycleOutcome::Idle, 0};
  }
  if (s.autoRepeatMode.load() == 0 && s.autoClickCount.load() >= s.autoRepeatTimes.load()) {
    // Reaching the count stops the tool without releasing anything.
    s.autoClicking = false;
    return {CycleOutcome::Again, 0};
  }
  if (s.autoLocationMode.load() == 1) {
    SendAbsoluteMove(deps.input, s.autoFixedX.load(), s.autoFixedY.load());
  }
  const ButtonFlags flags = FlagsOfAutoButton(s.autoButton.load());
  const int clicks = s.autoClickType.load() == 1 ? 2 : 1;
  for (int i = 0; i < clicks; ++i) {
    deps.input.Send(MouseRecord(flags.press));
    deps.input.Send(MouseRecord(flags.release));
    if (i == 0 && clicks == 2) {
      // The two clicks of a double click about 15 ms apart, release to press.
      const auto gap = static_cast<std::int64_t>(0.015 * static_cast<double>(s.qpcFrequency));
      const std::int64_t deadline = deps.clock.Now() + gap;
      deps.clock.SleepUntil(deadline - kToolSpinNs);
      SpinUntil(deps.clock, deadline, [] { return true; });
    }
  }
  s.autoClickCount.fetch_add(1);
  return {CycleOutcome::Worked,
          ToolIntervalNs(s.autoHours.load(), s.autoMinutes.load(), s.autoSeconds.load(),
                         s.autoMillis.load())};
}

void AutoToggle(EngineState& s, EngineDeps& deps) {
  bool was = s.autoClicking.load();
  while (!s.autoClicking.compare_exchange_weak(was, !was)) {
  }
  if (was) ReleaseThreeButtons(deps.input);
  SignalEvent(s.autoClickEvent);
}

void AutoStart(EngineState& s, EngineDeps&) {
  if (s.autoClicking.load()) return;
  s.autoClicking = true;
  SignalEvent(s.autoClickEvent);
}

void AutoStop(EngineState& s, EngineDeps& deps) {
  if (!s.autoClicking.exchange(false)) return;
  ReleaseThreeButtons(deps.input);
  SignalEvent(s.autoClickEvent);
}

}  // namespace pw::detail

namespace pw {

void AutoClickerThread(EngineState& s, EngineDeps& deps) {
  detail::RunPeriodicTool(s, deps, *s.autoClickEvent,
                          [&] { return detail::RunClickerCycle(s, deps); });
}

}  // namespace pw
