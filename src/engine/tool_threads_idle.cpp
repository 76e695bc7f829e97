// Tool threads that only wait: they keep the start-up and shutdown order honest until the
// tools themselves land.
#include "engine/engine.h"

namespace pw {
namespace {

void IdleLoop(EngineState& s, platform::Event& own) {
  platform::UseFineTimerSlack();
  while (s.running.load()) {
    platform::WaitAny(own, *s.quitEvent, -1);
  }
}

}  // namespace

void AutoClickerThread(EngineState& s, EngineDeps&) { IdleLoop(s, *s.autoClickEvent); }
void KeySpamThread(EngineState& s, EngineDeps&) { IdleLoop(s, *s.keySpamEvent); }
void PlayerThread(EngineState& s, EngineDeps&) { IdleLoop(s, *s.playbackEvent); }

}  // namespace pw
