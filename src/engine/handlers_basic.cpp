// Minimal tool switching: flips each tool's run flag and wakes its thread. The full tools
// replace these bodies.
#include "engine/handlers.h"

namespace pw::detail {
namespace {

void Switch(std::atomic<bool>& flag, bool on, const std::unique_ptr<platform::Event>& wake) {
  if (flag.exchange(on) != on) SignalEvent(wake);
}

}  // namespace

void CompleteReassignment(EngineState&, EngineDeps&) {}

void RecordToggle(EngineState& s, EngineDeps&) { s.recording = !s.recording.load(); }
void RecordStart(EngineState& s, EngineDeps&) { s.recording = true; }
void RecordContinue(EngineState& s, EngineDeps&) { s.recording = true; }
void UndoContinue(EngineState&, EngineDeps&) {}
void RecordStop(EngineState& s, EngineDeps&) { s.recording = false; }

void PlayToggle(EngineState& s, EngineDeps&) { Switch(s.playing, !s.playing.load(), s.playbackEvent); }
void PlayStart(EngineState& s, EngineDeps&) { Switch(s.playing, true, s.playbackEvent); }
void PlayStop(EngineState& s, EngineDeps&) { Switch(s.playing, false, s.playbackEvent); }

void AutoToggle(EngineState& s, EngineDeps&) {
  Switch(s.autoClicking, !s.autoClicking.load(), s.autoClickEvent);
}
void AutoStart(EngineState& s, EngineDeps&) { Switch(s.autoClicking, true, s.autoClickEvent); }
void AutoStop(EngineState& s, EngineDeps&) { Switch(s.autoClicking, false, s.autoClickEvent); }

void KeySpamToggle(EngineState& s, EngineDeps&) {
  Switch(s.keySpamming, !s.keySpamming.load(), s.keySpamEvent);
}
void KeySpamStart(EngineState& s, EngineDeps&) { Switch(s.keySpamming, true, s.keySpamEvent); }
void KeySpamStop(EngineState& s, EngineDeps&) { Switch(s.keySpamming, false, s.keySpamEvent); }

void AppendToolToggle(EngineState& s, EngineDeps& deps, std::uint32_t tool, bool on) {
  std::lock_guard lock(s.profilesMutex);
  const int cur = s.currentProfile.load();
  if (cur < 0 || cur >= static_cast<int>(s.profiles.size())) return;
  UnifiedEvent e;
  e.kind = EventKind::ToolToggle;
  e.time = EventTimeAt(s, deps.clock.Now());
  e.vk = tool;
  e.down = on ? 1 : 0;
  s.profiles[static_cast<std::size_t>(cur)].events.push_back(e);
}

}  // namespace pw::detail

namespace pw {
bool HandleHotkey(EngineState&, std::uint32_t) { return false; }
void HandleHotkeyRelease(EngineState&, std::uint32_t) {}
}  // namespace pw
