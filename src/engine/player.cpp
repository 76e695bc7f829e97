// The macro player: its thread, one step of a pass, and its three request handlers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw::detail {
namespace {

// While a move is in flight the pointer glides on this period.
constexpr double kGlideStepS = 0.001;
// The most the player watches the counter for before an event's time.
constexpr std::int64_t kPlayerSpinNs = 100'000;
// Targets further away than this (about 3 years) are treated as never reached.
constexpr double kMaxTargetS = 1e8;

void AddHeld(std::vector<std::uint32_t>& list, std::uint32_t code) {
  if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}
void DropHeld(std::vector<std::uint32_t>& list, std::uint32_t code) {
  list.erase(std::remove(list.begin(), list.end(), code), list.end());
}

// The X button a recorded event names: 5 or 6; older recordings carry 0 for the first one.
std::uint32_t XButtonOf(const UnifiedEvent& e) { return e.vk == 6 ? 6u : 5u; }
std::uint32_t XButtonData(std::uint32_t button) { return button == 6 ? 2u : 1u; }

void TrackButtons(HeldInputs& held, const UnifiedEvent& e) {
  struct Bit {
    std::uint32_t down, up, button;
  };
  const Bit bits[] = {{platform::kMouseLeftDown, platform::kMouseLeftUp, 1},
                      {platform::kMouseRightDown, platform::kMouseRightUp, 2},
                      {platform::kMouseMiddleDown, platform::kMouseMiddleUp, 4},
                      {platform::kMouseXDown, platform::kMouseXUp, XButtonOf(e)}};
  for (const Bit& b : bits) {
    if (e.mouseFlags & b.down) AddHeld(held.buttons, b.button);
  }
  for (const Bit& b : bits) {
    if (e.mouseFlags & b.up) DropHeld(held.buttons, b.button);
  }
}

void PressButton(platform::Input& input, std::uint32_t button) {
  switch (button) {
    case 1: input.Send(MouseRecord(platform::kMouseLeftDown)); break;
    case 2: input.Send(MouseRecord(platform::kMouseRightDown)); break;
    case 4: input.Send(MouseRecord(platform::kMouseMiddleDown)); break;
    default: input.Send(MouseRecord(platform::kMouseXDown, 0, 0, XButtonData(button))); break;
  }
}

void ReleaseButton(platform::Input& input, std::uint32_t button) {
  switch (button) {
    case 1: input.Send(MouseRecord(platform::kMouseLeftUp)); break;
    case 2: input.Send(MouseRecord(platform::kMouseRightUp)); break;
    case 4: input.Send(MouseRecord(platform::kMouseMiddleUp)); break;
    default: input.Send(MouseRecord(platform::kMouseXUp, 0, 0, XButtonData(button))); break;
  }
}

void StopToolsIfTied(EngineState& s) {
  if (!s.stopToolsWithMacro.load()) return;
  RaiseRequest(s, s.reqAutoStop);
  RaiseRequest(s, s.reqKeySpamStop);
}

// What the handlers send when a playback is stopped by request.
void ReleaseLeftRight(platform::Input& input) {
  input.Send(MouseRecord(platform::kMouseLeftUp));
  input.Send(MouseRecord(platform::kMouseRightUp));
}

}  // namespace

PlayerPass BeginPass(EngineDeps& deps, std::vector<UnifiedEvent> events) {
  PlayerPass pass;
  pass.events = std::move(events);
  auto first = std::find_if(pass.events.begin(), pass.events.end(), [](const UnifiedEvent& e) {
    return e.kind == EventKind::MouseMove || e.kind == EventKind::MouseButton;
  });
  if (first != pass.events.end()) {
    SendAbsoluteMove(deps.input, first->x, first->y);
    pass.cur = {first->x, first->y};
    pass.lastSent = pass.cur;
  } else {
    pass.cur = deps.input.CursorPos();
    pass.lastSent = {-1, -1};
  }
  return pass;
}

void PerformEvent(EngineState& s, EngineDeps& deps, PlayerPass& pass, HeldInputs& held,
                  const UnifiedEvent& e) {
  platform::Input& in = deps.input;
  switch (e.kind) {
    case EventKind::MouseMove:
      SendAbsoluteMove(in, e.x, e.y);
      pass.cur = pass.lastSent = {e.x, e.y};
      break;
    case EventKind::MouseDelta: in.Send(MouseRecord(platform::kMouseMove, e.x, e.y)); break;
    case EventKind::MouseButton: {
      SendAbsoluteMove(in, e.x, e.y);
      const bool xButton = (e.mouseFlags & (platform::kMouseXDown | platform::kMouseXUp)) != 0;
      in.Send(MouseRecord(e.mouseFlags, 0, 0, xButton ? XButtonData(XButtonOf(e)) : 0));
      TrackButtons(held, e);
      pass.cur = pass.lastSent = {e.x, e.y};
      break;
    }
    case EventKind::Key:
      SendKey(in, e.vk, e.down == 1);
      if (e.vk < 256) {
        if (e.down == 1) {
          AddHeld(held.keys, e.vk);
        } else {
          DropHeld(held.keys, e.vk);
        }
      }
      break;
    case EventKind::Wheel:
      in.Send(MouseRecord(platform::kMouseWheel, 0, 0, static_cast<std::uint32_t>(e.wheelDelta)));
      break;
    case EventKind::ToolToggle:
      if (e.vk == 1) RaiseRequest(s, e.down == 1 ? s.reqAutoStart : s.reqAutoStop);
      if (e.vk == 2) RaiseRequest(s, e.down == 1 ? s.reqKeySpamStart : s.reqKeySpamStop);
      break;
  }
}

std::optional<double> AdvancePlayer(EngineState& s, EngineDeps& deps, PlayerPass& pass,
                                    HeldInputs& held, double speed, double elapsed) {
  while (!pass.done()) {
    if (!s.playing.load() || !s.running.load()) return std::nullopt;
    if (s.playPaused.load()) return elapsed;  // the thread holds the pass
    const UnifiedEvent& e = pass.events[pass.next];
    const double target = e.time / speed;
    if (!(elapsed >= target)) {
      // Not yet (or never: a speed of 0 gives infinite or undefined targets).
      if (!(target <= kMaxTargetS)) return std::nullopt;
      if (e.kind != EventKind::MouseMove || !(target > pass.prevTarget)) return target;
      const double f =
          std::clamp((elapsed - pass.prevTarget) / (target - pass.prevTarget), 0.0, 1.0);
      auto along = [f](std::int32_t from, std::int32_t to) {
        const double step = std::trunc(f * (static_cast<double>(to) - from));
        return static_cast<std::int32_t>(from + static_cast<std::int64_t>(step));
      };
      const platform::Point p{along(pass.cur.x, e.x), along(pass.cur.y, e.y)};
      if (!(p == pass.lastSent)) {
        SendAbsoluteMove(deps.input, p.x, p.y);
        pass.lastSent = p;
      }
      return std::min(target, elapsed + kGlideStepS);
    }
    const UnifiedEvent event = e;
    ++pass.next;
    PerformEvent(s, deps, pass, held, event);
    pass.prevTarget = target;
  }
  return std::nullopt;
}

void ReleaseHeld(platform::Input& input, HeldInputs& held) {
  for (auto it = held.buttons.rbegin(); it != held.buttons.rend(); ++it) ReleaseButton(input, *it);
  for (auto it = held.keys.rbegin(); it != held.keys.rend(); ++it) SendKey(input, *it, false);
  held.buttons.clear();
  held.keys.clear();
}

void PressHeld(platform::Input& input, const HeldInputs& held) {
  for (std::uint32_t key : held.keys) SendKey(input, key, true);
  for (std::uint32_t button : held.buttons) PressButton(input, button);
}

bool PlaysAnotherPass(const EngineState& s, std::int32_t passesDone) {
  if (!s.playing.load()) return false;
  return s.playLoop.load() || passesDone < s.playRepeatTimes.load();
}

void PublishProgress(EngineState& s, const PlayerPass& pass, double speed, double elapsed) {
  s.playEventIndex = static_cast<std::int32_t>(pass.next);
  s.playEventCount = static_cast<std::int32_t>(pass.events.size());
  const double last = pass.events.empty() ? 0.0 : pass.events.back().time / speed;
  const auto ms = [](double seconds) {
    return std::isfinite(seconds)
               ? static_cast<std::int64_t>(std::clamp(seconds, 0.0, kMaxTargetS) * 1000.0)
               : std::int64_t{0};
  };
  s.playTotalMs = ms(last);
  s.playElapsedMs = std::min(ms(elapsed), s.playTotalMs.load());
}

bool WaitForPlayStart(EngineState& s, EngineDeps& deps) {
  ToolRun run;
  run.start = deps.clock.Now() +
              StartDelayNs(s.playStartDelayMs.load(), s.playStartAtMs.load(), deps.clock);
  auto keep = [&] { return s.playing.load() && s.running.load(); };
  WakeLead noLead(0, false);  // a countdown step may wake a little late
  while (keep()) {
    const auto wait = CountdownWait(run, deps.clock.Now(), s.playCountdownMs);
    if (!wait) return true;
    WaitUntilDeadline(deps.clock, *s.playbackEvent, *s.quitEvent, deps.clock.Now() + *wait, noLead,
                      keep);
  }
  s.playCountdownMs = 0;
  return false;
}

void EndPlayback(EngineState& s, EngineDeps& deps, HeldInputs& held) {
  s.playing = false;
  s.playPaused = false;
  ReleaseHeld(deps.input, held);
  StopToolsIfTied(s);
}

void PlayToggle(EngineState& s, EngineDeps& deps) {
  if (s.recording.load()) return;
  bool was = s.playing.load();
  while (!s.playing.compare_exchange_weak(was, !was)) {}
  if (was) {
    s.playPaused = false;
    ReleaseLeftRight(deps.input);
    StopToolsIfTied(s);
  }
  SignalEvent(s.playbackEvent);
}

void PlayStart(EngineState& s, EngineDeps&) {
  if (s.recording.load() || s.playing.load()) return;
  s.playPaused = false;
  s.playing = true;
  SignalEvent(s.playbackEvent);
}

void PlayStop(EngineState& s, EngineDeps& deps) {
  if (s.recording.load() || !s.playing.exchange(false)) return;
  s.playPaused = false;
  ReleaseLeftRight(deps.input);
  StopToolsIfTied(s);
  SignalEvent(s.playbackEvent);
}

void PlayPause(EngineState& s, EngineDeps&) {
  if (!s.playing.load()) return;
  s.playPaused = !s.playPaused.load();
  SignalEvent(s.playbackEvent);
}

std::int64_t HoldWhilePaused(EngineState& s, EngineDeps& deps, PlayerPass& pass, HeldInputs& held) {
  const std::int64_t start = deps.clock.Now();
  // Nothing the macro holds stays down while the user has the desktop back; it is pressed
  // again, at the pointer position the macro left, when the playback resumes.
  HeldInputs kept = held;
  ReleaseHeld(deps.input, held);
  while (s.playPaused.load() && s.playing.load() && s.running.load()) {
    platform::WaitAny(*s.playbackEvent, *s.quitEvent, -1);
  }
  if (s.playing.load() && s.running.load() && !kept.empty()) {
    if (!(pass.lastSent == platform::Point{-1, -1}))
      SendAbsoluteMove(deps.input, pass.cur.x, pass.cur.y);
    PressHeld(deps.input, kept);
    held = std::move(kept);
  }
  return deps.clock.Now() - start;
}

}  // namespace pw::detail

namespace pw {

void PlayerThread(EngineState& s, EngineDeps& deps) {
  using namespace detail;
  platform::UseFineTimerSlack();
  if (!s.running.load()) return;
  platform::Event& own = *s.playbackEvent;
  platform::Event& quit = *s.quitEvent;
  const double freq =
      static_cast<double>(s.qpcFrequency > 0 ? s.qpcFrequency : platform::kQpcFrequency);
  HeldInputs held;  // spans the passes of a looped playback
  WakeLead eventLead(kPlayerSpinNs);
  WakeLead noLead(0, false);
  std::int32_t passesDone = 0;
  while (s.running.load()) {
    if (!s.playing.load()) {
      passesDone = 0;
      TellStatusListeners(s);  // a playback that reached its end told nobody
      platform::WaitAny(own, quit, -1);
      continue;
    }
    // The signal of the start that got us here would otherwise cut the loop pause short.
    own.TryConsume();
    // A delayed start counts down before the first pass; a stop meanwhile cancels it.
    if (passesDone == 0 && !WaitForPlayStart(s, deps)) continue;
    std::vector<UnifiedEvent> events;
    {
      MutexLock lock(s.profilesMutex);
      const int cur = s.currentProfile.load();
      if (cur >= 0 && cur < static_cast<int>(s.profiles.size())) {
        events = s.profiles[static_cast<std::size_t>(cur)].events;
      }
    }
    if (events.empty()) {
      s.playing = false;
      s.nothingToPlay.fetch_add(1);   // the page says why nothing played
      ReleaseHeld(deps.input, held);  // a loop whose list was emptied meanwhile
      continue;
    }
    s.playPassNumber = passesDone + 1;
    PlayerPass pass = BeginPass(deps, std::move(events));
    std::int64_t passStart = deps.clock.Now();
    auto keepPlaying = [&] { return s.playing.load() && s.running.load(); };
    // Waits also end on a pause, so that it holds the pass at once.
    auto keepWaiting = [&] { return keepPlaying() && !s.playPaused.load(); };
    while (keepPlaying()) {
      if (s.playPaused.load()) {
        // Paused time does not count: the rest of the pass moves later by as much.
        passStart += HoldWhilePaused(s, deps, pass, held);
        continue;
      }
      const double speed = static_cast<double>(s.playSpeed.load());
      const double elapsed = static_cast<double>(deps.clock.Now() - passStart) / freq;
      const std::optional<double> wake = AdvancePlayer(s, deps, pass, held, speed, elapsed);
      PublishProgress(s, pass, speed, elapsed);
      if (pass.done()) break;
      if (!wake) {
        if (keepWaiting()) platform::WaitAny(own, quit, -1);  // only a stop or pause ends this
        continue;
      }
      const auto deadline = passStart + static_cast<std::int64_t>(std::ceil(*wake * freq));
      // Only an event's own time is worth the spin; a gliding step may land a little late.
      const bool eventDue = *wake == pass.events[pass.next].time / speed;
      WaitUntilDeadline(deps.clock, own, quit, deadline, eventDue ? eventLead : noLead,
                        keepWaiting);
    }
    if (!s.running.load()) break;
    if (s.playing.load()) ++passesDone;
    if (PlaysAnotherPass(s, passesDone)) {
      // The pause between passes; a stop cuts it short, a pause of the playback extends it.
      const std::int64_t pauseMs = std::max<std::int32_t>(0, s.playLoopDelayMs.load());
      const std::int64_t until = deps.clock.Now() + pauseMs * 1'000'000;
      while (s.playing.load() && s.running.load()) {
        const std::int64_t left = until - deps.clock.Now();
        if (!s.playPaused.load() && left <= 0) break;
        platform::WaitAny(own, quit, s.playPaused.load() ? -1 : left);
      }
      // A stop during the pause ends the playback here.
      if (s.playing.load() || !s.running.load()) continue;
    }
    passesDone = 0;
    EndPlayback(s, deps, held);
  }
  // Shutting down mid-playback still lets go of what the macro holds.
  ReleaseHeld(deps.input, held);
}

}  // namespace pw
