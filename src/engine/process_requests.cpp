#include "engine/capture.h"
#include "engine/engine.h"
#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw {

void ProcessRequests(EngineState& s, EngineDeps& deps) {
  using namespace detail;
  const bool autoBefore = s.autoClicking.load();
  const bool spamBefore = s.keySpamming.load();
  const bool playBefore = s.playing.load();

  if (s.reassignSlot.load() != 0 && s.capturedKey.load() != 0) {
    CompleteReassignment(s, deps);
    s.reassignSlot = 0;
    s.capturedKey = 0;
  }

  if (s.sessionLocked.load()) {
    // Nothing starts while the session is locked (the stops the lock raised still run).
    static constexpr std::atomic<bool> EngineState::*kStarts[] = {
        &EngineState::reqRecordToggle,   &EngineState::reqRecordStart,
        &EngineState::reqRecordContinue, &EngineState::reqPlayToggle,
        &EngineState::reqPlayStart,      &EngineState::reqAutoToggle,
        &EngineState::reqAutoStart,      &EngineState::reqKeySpamToggle,
        &EngineState::reqKeySpamStart};
    for (auto flag : kStarts) s.*flag = false;
  }

  struct Step {
    std::atomic<bool> EngineState::*flag;
    void (*handler)(EngineState&, EngineDeps&);
  };
  static constexpr Step kSteps[] = {
      {&EngineState::reqRecordToggle, RecordToggle},
      {&EngineState::reqRecordStart, RecordStart},
      {&EngineState::reqRecordContinue, RecordContinue},
      {&EngineState::reqUndoContinue, UndoContinue},
      {&EngineState::reqRecordStop, RecordStop},
      {&EngineState::reqPlayToggle, PlayToggle},
      {&EngineState::reqPlayStart, PlayStart},
      {&EngineState::reqPlayStop, PlayStop},
      {&EngineState::reqPlayPause, PlayPause},
      {&EngineState::reqAutoToggle, AutoToggle},
      {&EngineState::reqAutoStart, AutoStart},
      {&EngineState::reqAutoStop, AutoStop},
      {&EngineState::reqKeySpamToggle, KeySpamToggle},
      {&EngineState::reqKeySpamStart, KeySpamStart},
      {&EngineState::reqKeySpamStop, KeySpamStop},
  };
  for (const Step& step : kSteps) {
    if ((s.*step.flag).exchange(false)) step.handler(s, deps);
  }

  // A tool that has just started shows its countdown at once. Its own thread publishes what is
  // left from its first cycle on; a listener woken by this start (the tray, the page) would
  // otherwise first read a running tool with no countdown.
  auto showCountdown =
      [&](bool before, const std::atomic<bool>& on, const std::atomic<std::int64_t>& delayMs,
          const std::atomic<std::int64_t>& atMs, std::atomic<std::int64_t>& leftMs) {
        if (before || !on.load()) return;
        leftMs = (StartDelayNs(delayMs.load(), atMs.load(), deps.clock) + 999'999) / 1'000'000;
      };
  showCountdown(autoBefore, s.autoClicking, s.autoStartDelayMs, s.autoStartAtMs, s.autoCountdownMs);
  showCountdown(spamBefore, s.keySpamming, s.keySpamStartDelayMs, s.keySpamStartAtMs,
                s.keySpamCountdownMs);
  showCountdown(playBefore, s.playing, s.playStartDelayMs, s.playStartAtMs, s.playCountdownMs);

  if (s.recording.load()) {
    const bool autoNow = s.autoClicking.load();
    if (autoNow != autoBefore) AppendToolToggle(s, deps, 1, autoNow);
    const bool spamNow = s.keySpamming.load();
    if (spamNow != spamBefore) AppendToolToggle(s, deps, 2, spamNow);
  }
}

void EngineThread(EngineState& s, EngineDeps& deps) {
  ProcessRequests(s, deps);
  NoticeChanges(s);
  while (s.running.load()) {
    platform::WaitAny(*s.engineEvent, *s.quitEvent, -1);
    if (!s.running.load()) break;
    ProcessRequests(s, deps);
    NoticeChanges(s);  // a tool started or stopped, a reassignment completed
  }
}

}  // namespace pw
