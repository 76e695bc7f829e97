#include "engine/macro_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace pw {
namespace {

// Positions beyond this are no screen's; times beyond a day are no recording's.
constexpr std::int32_t kMaxCoordinate = 1'000'000;
constexpr double kMaxSeconds = 86'400.0;
constexpr double kMaxScale = 100.0;

std::string Seconds(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Replaces events[at, end) with `fresh` and returns the change that describes it.
MacroChange Replace(std::vector<UnifiedEvent>& events, std::size_t at,
                    std::vector<UnifiedEvent> fresh) {
  MacroChange change;
  change.at = at;
  change.insertedCount = fresh.size();
  change.removed.assign(events.begin() + static_cast<std::ptrdiff_t>(at), events.end());
  events.resize(at);
  events.insert(events.end(), fresh.begin(), fresh.end());
  return change;
}

// The tail from `at` with every time moved by `delta`; nullopt when a time would leave the
// recording's span.
std::optional<std::vector<UnifiedEvent>> ShiftedTail(const std::vector<UnifiedEvent>& events,
                                                     std::size_t at, double delta) {
  std::vector<UnifiedEvent> tail(events.begin() + static_cast<std::ptrdiff_t>(at), events.end());
  for (UnifiedEvent& e : tail) {
    e.time += delta;
    if (!(e.time >= 0.0) || e.time > kMaxSeconds) return std::nullopt;
  }
  return tail;
}

bool HasPosition(EventKind k) {
  return k == EventKind::MouseMove || k == EventKind::MouseButton || k == EventKind::MouseDelta;
}

bool ValidButtonFlags(std::uint32_t f) {
  switch (f) {
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
    case 256: return true;
    default: return false;
  }
}

// An inserted event must be one the player can replay; members that do not apply stay 0.
bool ValidInsert(const UnifiedEvent& e, std::string& error) {
  auto fail = [&error](const char* why) {
    error = why;
    return false;
  };
  if (!std::isfinite(e.time) || e.time < 0.0 || e.time > kMaxSeconds) {
    return fail("The time of the new event is not a valid time.");
  }
  if (std::abs(e.x) > kMaxCoordinate || std::abs(e.y) > kMaxCoordinate) {
    return fail("The position of the new event is out of range.");
  }
  switch (e.kind) {
    case EventKind::MouseMove:
    case EventKind::MouseDelta:
      if (e.mouseFlags || e.vk || e.down || e.wheelDelta)
        return fail("A move carries only a position.");
      return true;
    case EventKind::MouseButton: {
      if (!ValidButtonFlags(e.mouseFlags) || e.down || e.wheelDelta)
        return fail("Unknown mouse button.");
      const bool xButton = e.mouseFlags >= 128;
      if (xButton ? (e.vk != 5 && e.vk != 6) : e.vk != 0) return fail("Unknown mouse button.");
      return true;
    }
    case EventKind::Key:
      if (e.vk < 1 || e.vk > 255 || e.down > 1 || e.mouseFlags || e.wheelDelta || e.x || e.y) {
        return fail("Unknown key.");
      }
      return true;
    case EventKind::Wheel:
      if (e.wheelDelta == 0 || std::abs(e.wheelDelta) > 120 * 100 || e.mouseFlags || e.vk ||
          e.down) {
        return fail("A wheel event needs a non-zero turn.");
      }
      return true;
    case EventKind::ToolToggle: break;
  }
  return fail("This kind of event cannot be inserted.");
}

}  // namespace

std::optional<MacroChange> ApplyMacroEdit(std::vector<UnifiedEvent>& events, const MacroEdit& edit,
                                          std::string& error) {
  const std::size_t n = events.size();
  const std::size_t a = edit.first;
  auto refuse = [&error](std::string why) -> std::optional<MacroChange> {
    error = std::move(why);
    return std::nullopt;
  };
  auto needEvent = [&]() { return a < n; };
  auto needRange = [&]() { return a < edit.last && edit.last <= n; };
  const double v = edit.value;

  switch (edit.op) {
    case MacroEditOp::Delete: {
      if (!needRange()) return refuse("Select the events to delete.");
      std::vector<UnifiedEvent> rest(events.begin() + static_cast<std::ptrdiff_t>(edit.last),
                                     events.end());
      return Replace(events, a, std::move(rest));
    }
    case MacroEditOp::Insert: {
      if (a > n) return refuse("There is no such place in the recording.");
      if (!ValidInsert(edit.event, error)) return std::nullopt;
      const double t = edit.event.time;
      if ((a > 0 && t < events[a - 1].time) || (a < n && t > events[a].time)) {
        return refuse("The new event's time must lie between the events around it.");
      }
      std::vector<UnifiedEvent> fresh;
      fresh.reserve(n - a + 1);
      fresh.push_back(edit.event);
      fresh.insert(fresh.end(), events.begin() + static_cast<std::ptrdiff_t>(a), events.end());
      return Replace(events, a, std::move(fresh));
    }
    case MacroEditOp::SetDelay: {
      if (!needEvent()) return refuse("There is no such event.");
      if (!std::isfinite(v) || v < 0.0 || v > kMaxSeconds)
        return refuse("A delay is 0 seconds or more.");
      const double before = a > 0 ? events[a - 1].time : 0.0;
      auto tail = ShiftedTail(events, a, v - (events[a].time - before));
      if (!tail) return refuse("The recording would become too long.");
      return Replace(events, a, std::move(*tail));
    }
    case MacroEditOp::SetPosition: {
      if (!needEvent()) return refuse("There is no such event.");
      if (!HasPosition(events[a].kind))
        return refuse("Only mouse moves and clicks have a position.");
      if (std::abs(edit.x) > kMaxCoordinate || std::abs(edit.y) > kMaxCoordinate) {
        return refuse("The position is out of range.");
      }
      // Only one event changes; the change keeps just that one.
      MacroChange change;
      change.at = a;
      change.removed = {events[a]};
      change.insertedCount = 1;
      events[a].x = edit.x;
      events[a].y = edit.y;
      return change;
    }
    case MacroEditOp::Shift: {
      if (!needEvent()) return refuse("Select the events to shift.");
      if (!std::isfinite(v) || v == 0.0) return refuse("Enter the seconds to shift by.");
      const double floor = a > 0 ? events[a - 1].time : 0.0;
      if (events[a].time + v < floor) {
        return refuse("The events cannot move before the event ahead of them (at most " +
                      Seconds(events[a].time - floor) + " s earlier).");
      }
      auto tail = ShiftedTail(events, a, v);
      if (!tail) return refuse("The recording would become too long.");
      return Replace(events, a, std::move(*tail));
    }
    case MacroEditOp::Scale: {
      if (!needRange()) return refuse("Select the events to scale.");
      if (!std::isfinite(v) || v <= 0.0 || v > kMaxScale) {
        return refuse("The factor is more than 0 and at most " + Seconds(kMaxScale) + ".");
      }
      std::vector<UnifiedEvent> tail(events.begin() + static_cast<std::ptrdiff_t>(a), events.end());
      const double base = tail.front().time;
      const std::size_t inRange = edit.last - a;
      for (std::size_t i = 0; i < inRange; ++i) tail[i].time = base + (tail[i].time - base) * v;
      const double delta = tail[inRange - 1].time - events[edit.last - 1].time;
      for (std::size_t i = inRange; i < tail.size(); ++i) tail[i].time += delta;
      for (const UnifiedEvent& e : tail) {
        if (!(e.time >= 0.0) || e.time > kMaxSeconds)
          return refuse("The recording would become too long.");
      }
      return Replace(events, a, std::move(tail));
    }
    case MacroEditOp::TrimGaps: {
      if (!std::isfinite(v) || v < 0.0)
        return refuse("Enter the longest pause to keep, in seconds.");
      std::size_t firstCut = n;
      double prevOld = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        if (events[i].time - prevOld > v) {
          firstCut = i;
          break;
        }
        prevOld = events[i].time;
      }
      if (firstCut == n) return refuse("No pause is longer than " + Seconds(v) + " s.");
      std::vector<UnifiedEvent> tail(events.begin() + static_cast<std::ptrdiff_t>(firstCut),
                                     events.end());
      double removed = 0.0;
      for (UnifiedEvent& e : tail) {
        const double gap = e.time - prevOld;
        prevOld = e.time;
        if (gap > v) removed += gap - v;
        e.time -= removed;
      }
      return Replace(events, firstCut, std::move(tail));
    }
  }
  return refuse("Unknown edit.");
}

void RevertMacroChange(std::vector<UnifiedEvent>& events, MacroChange& change) {
  const auto at = static_cast<std::ptrdiff_t>(change.at);
  const auto end = at + static_cast<std::ptrdiff_t>(change.insertedCount);
  std::vector<UnifiedEvent> current(events.begin() + at, events.begin() + end);
  events.erase(events.begin() + at, events.begin() + end);
  events.insert(events.begin() + at, change.removed.begin(), change.removed.end());
  change.insertedCount = change.removed.size();
  change.removed = std::move(current);
}

std::uint64_t FingerprintEvents(const std::vector<UnifiedEvent>& events) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ events.size();
  auto mix = [&h](std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  for (const UnifiedEvent& e : events) {
    std::uint64_t t;
    std::memcpy(&t, &e.time, sizeof t);
    mix(t);
    mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.x)) << 32) |
        static_cast<std::uint32_t>(e.y));
    mix((static_cast<std::uint64_t>(e.mouseFlags) << 32) | e.vk);
    mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.wheelDelta)) << 32) |
        (static_cast<std::uint64_t>(e.kind) << 8) | e.down);
  }
  return h;
}

double MacroDuration(const std::vector<UnifiedEvent>& events) {
  double latest = 0.0;
  for (const UnifiedEvent& e : events) latest = std::max(latest, e.time);
  return latest;
}

void MacroHistory::Follow(std::int32_t profile, const std::vector<UnifiedEvent>& events) {
  if (profile == profile_ && FingerprintEvents(events) == fingerprint_) return;
  undo_.clear();
  redo_.clear();
  profile_ = profile;
  fingerprint_ = FingerprintEvents(events);
}

void MacroHistory::Record(MacroChange change, const std::vector<UnifiedEvent>& events) {
  undo_.push_back(std::move(change));
  redo_.clear();
  Trim();
  fingerprint_ = FingerprintEvents(events);
}

bool MacroHistory::Undo(std::vector<UnifiedEvent>& events) {
  if (undo_.empty()) return false;
  MacroChange c = std::move(undo_.back());
  undo_.pop_back();
  RevertMacroChange(events, c);
  redo_.push_back(std::move(c));
  fingerprint_ = FingerprintEvents(events);
  return true;
}

bool MacroHistory::Redo(std::vector<UnifiedEvent>& events) {
  if (redo_.empty()) return false;
  MacroChange c = std::move(redo_.back());
  redo_.pop_back();
  RevertMacroChange(events, c);
  undo_.push_back(std::move(c));
  fingerprint_ = FingerprintEvents(events);
  return true;
}

void MacroHistory::Trim() {
  std::size_t stored = 0;
  for (const MacroChange& c : undo_) stored += c.removed.size();
  std::size_t drop = 0;
  while (undo_.size() - drop > 1 &&
         (undo_.size() - drop > kMaxSteps || stored > kMaxStoredEvents)) {
    stored -= undo_[drop].removed.size();
    ++drop;
  }
  undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(drop));
}

namespace {

// The current profile, or null; profilesMutex held.
Profile* CurrentLocked(EngineState& s) PW_REQUIRES(s.profilesMutex) {
  const std::int32_t cur = s.currentProfile.load();
  if (cur < 0 || static_cast<std::size_t>(cur) >= s.profiles.size()) return nullptr;
  return &s.profiles[static_cast<std::size_t>(cur)];
}

// The totals of `view` and why editing is refused now; profilesMutex held.
void FillTotals(EngineState& s, const MacroHistory& history,
                const std::vector<UnifiedEvent>& events, MacroEditorView& view) {
  view.count = events.size();
  view.duration = MacroDuration(events);
  view.canUndo = history.CanUndo();
  view.canRedo = history.CanRedo();
  view.busy.clear();
  if (s.recording.load()) {
    view.busy = "Stop recording to edit the macro.";
  } else if (s.playing.load()) {
    view.busy = "Stop playback to edit the macro.";
  }
}

}  // namespace

std::string EditCurrentMacro(EngineState& s, MacroHistory& history, MacroHistoryStep step,
                             const MacroEdit& edit, MacroEditorView& view) {
  MutexLock lock(s.profilesMutex);
  Profile* p = CurrentLocked(s);
  if (!p) return "There is no profile to edit.";
  history.Follow(s.currentProfile.load(), p->events);
  FillTotals(s, history, p->events, view);
  // The recorder appends to these events and the player copies them for every pass of a loop:
  // an edit then would mix into a recording under way or change a playback half-way. Either
  // sees the list before or after an edit, never during one, since both take this mutex.
  if (!view.busy.empty()) return view.busy;
  std::string error;
  switch (step) {
    case MacroHistoryStep::Undo:
      if (!history.Undo(p->events)) error = "Nothing to undo.";
      break;
    case MacroHistoryStep::Redo:
      if (!history.Redo(p->events)) error = "Nothing to redo.";
      break;
    case MacroHistoryStep::Edit:
      if (auto change = ApplyMacroEdit(p->events, edit, error))
        history.Record(std::move(*change), p->events);
      break;
  }
  FillTotals(s, history, p->events, view);
  return error;
}

MacroEditorView ReadMacroPage(EngineState& s, MacroHistory& history, std::size_t offset,
                              std::size_t count) {
  MacroEditorView view;
  MutexLock lock(s.profilesMutex);
  Profile* p = CurrentLocked(s);
  if (!p) return view;
  history.Follow(s.currentProfile.load(), p->events);
  FillTotals(s, history, p->events, view);
  view.offset = std::min(offset, p->events.size());
  const std::size_t end = view.offset + std::min(count, p->events.size() - view.offset);
  view.rows.assign(p->events.begin() + static_cast<std::ptrdiff_t>(view.offset),
                   p->events.begin() + static_cast<std::ptrdiff_t>(end));
  return view;
}

}  // namespace pw
