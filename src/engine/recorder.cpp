// The recorder's side of a recording: starting fresh or continuing, stopping with the rebasing
// of times, undoing a continuation, and the appends themselves. All of it runs on the engine
// thread except AppendRecordedEvent, which the input hooks call; every touch of the events is
// under profilesMutex.
#include <algorithm>
#include <limits>

#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw::detail {
namespace {

Profile* CurrentProfileLocked(EngineState& s) PW_REQUIRES(s.profilesMutex) {
  const int cur = s.currentProfile.load();
  if (cur < 0 || cur >= static_cast<int>(s.profiles.size())) return nullptr;
  return &s.profiles[static_cast<std::size_t>(cur)];
}

bool IsButtonPress(const UnifiedEvent& e) {
  return e.kind == EventKind::MouseButton &&
         (e.mouseFlags == 2 || e.mouseFlags == 8 || e.mouseFlags == 32 || e.mouseFlags == 128);
}

// Same button: the same transition flag, and for the X buttons the same one of the two (older
// recordings without the button number count as the first X button).
bool SameButton(const UnifiedEvent& a, const UnifiedEvent& b) {
  if (a.mouseFlags != b.mouseFlags) return false;
  if (a.mouseFlags != 128) return true;
  auto which = [](std::uint32_t vk) { return vk == 6 ? 6u : 5u; };
  return which(a.vk) == which(b.vk);
}

void ClearUndoLocked(EngineState& s) PW_REQUIRES(s.profilesMutex) {
  s.restoreProfile = -1;
  s.backupEvents.clear();
  s.snapshotEvents.clear();
}

// The next recording ends what undoRecord could bring back; a fresh one keeps what it replaces.
void KeepReplacedLocked(EngineState& s, Profile* p) PW_REQUIRES(s.profilesMutex) {
  s.replacedEvents.clear();
  s.replacedProfile = -1;
  s.replacedProfileName.clear();
  if (!p || p->events.empty()) return;
  s.replacedEvents = std::move(p->events);
  s.replacedProfile = s.currentProfile.load();
  s.replacedProfileName = p->name;
}

void StartFresh(EngineState& s, EngineDeps& deps) {
  MutexLock lock(s.profilesMutex);
  ClearUndoLocked(s);
  Profile* p = CurrentProfileLocked(s);
  KeepReplacedLocked(s, p);
  if (p) p->events.clear();
  s.keptCount = 0;
  s.recordStart = deps.clock.Now();
  s.recording = true;
}

void StartContinue(EngineState& s, EngineDeps& deps) {
  MutexLock lock(s.profilesMutex);
  ClearUndoLocked(s);
  KeepReplacedLocked(s, nullptr);
  if (Profile* p = CurrentProfileLocked(s)) {
    s.backupEvents = p->events;
    s.keptCount = p->events.size();
    s.restoreProfile = s.currentProfile.load();
  } else {
    s.keptCount = 0;
  }
  s.recordStart = deps.clock.Now();
  s.recording = true;
}

void Stop(EngineState& s, EngineDeps& deps) {
  const double threshold = deps.input.DoubleClickTimeMs() / 1000.0 + 0.05;
  {
    MutexLock lock(s.profilesMutex);
    // Cleared under the lock: an append that reaches the lock after this point sees the
    // recording over and is dropped instead of keeping a raw time.
    s.recording = false;
    if (Profile* p = CurrentProfileLocked(s)) {
      RebaseTimes(p->events, s.keptCount, 0.1, threshold);
      if (s.restoreProfile != -1) s.snapshotEvents = p->events;
    }
    s.keptCount = 0;
  }
  if (s.stopToolsWithMacro.load()) {
    RaiseRequest(s, s.reqAutoStop);
    RaiseRequest(s, s.reqKeySpamStop);
  }
}

}  // namespace

void RebaseTimes(std::vector<UnifiedEvent>& events, std::uint64_t kept, double gap,
                 double threshold) {
  const std::size_t n = events.size();
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(kept, n));
  if (n <= k) return;
  double base = 0.0;
  if (k > 0) {
    double latest = events[0].time;
    for (std::size_t i = 1; i < k; ++i) latest = std::max(latest, events[i].time);
    base = latest + gap;
  }
  double earliest = events[k].time;
  for (std::size_t i = k + 1; i < n; ++i) earliest = std::min(earliest, events[i].time);
  double shift = earliest - base;

  if (k > 0 && threshold > 0) {
    const UnifiedEvent* lastKept = nullptr;  // latest kept press, the later one on a tie
    for (std::size_t i = 0; i < k; ++i) {
      if (IsButtonPress(events[i]) && (!lastKept || events[i].time >= lastKept->time)) {
        lastKept = &events[i];
      }
    }
    const UnifiedEvent* firstNew = nullptr;  // earliest new press, the earlier one on a tie
    for (std::size_t i = k; i < n; ++i) {
      if (IsButtonPress(events[i]) && (!firstNew || events[i].time < firstNew->time)) {
        firstNew = &events[i];
      }
    }
    if (lastKept && firstNew && SameButton(*lastKept, *firstNew)) {
      const double d = (firstNew->time - shift) - lastKept->time;
      if (d < threshold) shift -= threshold - d;
    }
  }
  for (std::size_t i = k; i < n; ++i) events[i].time -= shift;
}

bool CanUndoContinueLocked(const EngineState& s) {
  const int cur = s.currentProfile.load();
  if (s.restoreProfile != cur || s.recording.load() || s.playing.load()) return false;
  if (cur < 0 || cur >= static_cast<int>(s.profiles.size())) return false;
  return s.profiles[static_cast<std::size_t>(cur)].events == s.snapshotEvents;
}

void RecordToggle(EngineState& s, EngineDeps& deps) {
  if (s.recording.load()) {
    Stop(s, deps);
  } else if (!s.playing.load()) {
    StartFresh(s, deps);
  }
}

void RecordStart(EngineState& s, EngineDeps& deps) {
  if (!s.recording.load() && !s.playing.load()) StartFresh(s, deps);
}

void RecordContinue(EngineState& s, EngineDeps& deps) {
  if (!s.recording.load() && !s.playing.load()) StartContinue(s, deps);
}

void UndoContinue(EngineState& s, EngineDeps&) {
  MutexLock lock(s.profilesMutex);
  if (!CanUndoContinueLocked(s)) return;
  CurrentProfileLocked(s)->events = s.backupEvents;
  ClearUndoLocked(s);
}

void RecordStop(EngineState& s, EngineDeps& deps) {
  if (s.recording.load()) Stop(s, deps);
}

void AppendToolToggle(EngineState& s, EngineDeps& deps, std::uint32_t tool, bool on) {
  UnifiedEvent e;
  e.kind = EventKind::ToolToggle;
  e.vk = tool;
  e.down = on ? 1 : 0;
  AppendRecordedEvent(s, e, deps.clock.Now());
}

}  // namespace pw::detail

namespace pw {

bool AppendRecordedEvent(EngineState& s, const UnifiedEvent& event, std::int64_t stamp) {
  MutexLock lock(s.profilesMutex);
  if (!s.recording.load() || stamp < s.recordStart) return false;
  Profile* p = detail::CurrentProfileLocked(s);
  if (!p) return false;
  p->events.push_back(event);
  p->events.back().time = EventTimeAt(s, stamp);
  return true;
}

bool CanUndoContinue(EngineState& s) {
  MutexLock lock(s.profilesMutex);
  return detail::CanUndoContinueLocked(s);
}

bool CanUndoRecordLocked(const EngineState& s) {
  const std::int32_t cur = s.currentProfile.load();
  if (s.replacedProfile < 0 || s.replacedProfile != cur) return false;
  if (s.recording.load() || s.playing.load()) return false;
  if (cur >= static_cast<std::int32_t>(s.profiles.size())) return false;
  // A deletion moves the profiles up: the index alone could name another profile.
  return s.profiles[static_cast<std::size_t>(cur)].name == s.replacedProfileName;
}

bool CanUndoRecord(EngineState& s) {
  MutexLock lock(s.profilesMutex);
  return CanUndoRecordLocked(s);
}

bool ReplaceCurrentEventsLocked(EngineState& s, std::vector<UnifiedEvent> events) {
  // A running recording or playback owns the event list; replacing it now would corrupt it.
  if (s.recording.load() || s.playing.load()) return false;
  Profile* p = detail::CurrentProfileLocked(s);
  if (!p) return false;
  detail::ClearUndoLocked(s);
  detail::KeepReplacedLocked(s, p);
  p->events = std::move(events);
  return true;
}

void UndoRecord(EngineState& s) {
  MutexLock lock(s.profilesMutex);
  if (!CanUndoRecordLocked(s)) return;
  Profile& p = s.profiles[static_cast<std::size_t>(s.currentProfile.load())];
  std::swap(p.events, s.replacedEvents);
  if (s.replacedEvents.empty()) {
    s.replacedProfile = -1;
    s.replacedProfileName.clear();
  }
  // The continue-undo belonged to the recording that has just gone.
  s.restoreProfile = -1;
  s.backupEvents.clear();
  s.snapshotEvents.clear();
}

}  // namespace pw
