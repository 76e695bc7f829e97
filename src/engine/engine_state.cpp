#include "engine/engine_state.h"

#include "engine/hotkey_slots.h"
#include "engine/tool_settings_text.h"

namespace pw {

EngineState engineState;

EngineState::EngineState() {
  keySpamTargets[0].store(32);
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.member) (this->*h.member).store(h.defaultCode);
  }
}

void SignalEvent(const std::unique_ptr<platform::Event>& event) {
  if (event) event->Set();
}

void TellStatusListeners(const EngineState& s) {
  if (void (*listener)() = s.statusListener.load()) listener();
  if (s.changeListener) s.changeListener(s.changeListenerContext);
}

void RaiseRequest(EngineState& s, std::atomic<bool>& flag) {
  flag.store(true);
  SignalEvent(s.engineEvent);
}

void CreateEngineEvents(EngineState& s) {
  using platform::Event;
  s.quitEvent = std::make_unique<Event>(Event::Mode::ManualReset);
  s.engineEvent = std::make_unique<Event>(Event::Mode::AutoReset);
  s.autoClickEvent = std::make_unique<Event>(Event::Mode::AutoReset);
  s.keySpamEvent = std::make_unique<Event>(Event::Mode::AutoReset);
  s.playbackEvent = std::make_unique<Event>(Event::Mode::AutoReset);
  s.changedEvent = std::make_unique<Event>(Event::Mode::AutoReset);
}

void CloseEngineEvents(EngineState& s) {
  s.quitEvent.reset();
  s.engineEvent.reset();
  s.autoClickEvent.reset();
  s.keySpamEvent.reset();
  s.playbackEvent.reset();
  s.changedEvent.reset();
}

void ResetToolSettings(EngineState& s) {
  s.autoHours = 0;
  s.autoMinutes = 0;
  s.autoSeconds = 0;
  s.autoMillis = 5;
  s.autoButton = 0;
  s.autoClickType = 0;
  s.autoRepeatMode = 1;
  s.autoRepeatTimes = 10;
  s.autoLocationMode = 0;
  s.autoFixedX = 0;
  s.autoFixedY = 0;
  s.keySpamHours = 0;
  s.keySpamMinutes = 0;
  s.keySpamSeconds = 0;
  s.keySpamMillis = 5;
  s.keySpamRepeatMode = 1;
  s.keySpamRepeatTimes = 10;
  for (auto& slot : s.keySpamTargets) slot = 0;
  s.keySpamTargets[0] = 32;
  s.keySpamTargetCount = 1;
  s.keySpamTargetKey = 32;
  s.keySpamChord = false;
  ResetProfileOptions(s);
}

double EventTimeAt(const EngineState& s, std::int64_t now) {
  if (s.qpcFrequency <= 0) return 0.0;
  return static_cast<double>(now - s.recordStart) / static_cast<double>(s.qpcFrequency);
}

}  // namespace pw
