#include "engine/capture.h"

#include <algorithm>

#include "engine/hotkey_slots.h"

namespace pw {
namespace {

using platform::MouseAction;

bool IsButtonCode(std::uint32_t code) {
  return code == 1 || code == 2 || code == 4 || code == 5 || code == 6;
}

// Through the recorder's own append, which checks under the lock that the recording still
// runs: an input that arrives while a stop rebases the times is dropped, not appended with a
// raw time after it. `when` is the moment the input happened (the backend's stamp), so the time
// stamp is neither that of the lock nor that of a late hook call; an input from before the
// recording began is left out.
void Append(EngineState& s, std::int64_t when, const UnifiedEvent& e) {
  AppendRecordedEvent(s, e, when);
}

// The backend's time of the event, or now when it could not tell.
template <typename E>
std::int64_t WhenOf(const E& e, EngineDeps& deps) {
  return e.time != 0 ? e.time : deps.clock.Now();
}

std::uint32_t ButtonFlags(std::uint32_t button, bool down) {
  switch (button) {
    case 1: return down ? platform::kMouseLeftDown : platform::kMouseLeftUp;
    case 2: return down ? platform::kMouseRightDown : platform::kMouseRightUp;
    case 4: return down ? platform::kMouseMiddleDown : platform::kMouseMiddleUp;
    case 5:
    case 6: return down ? platform::kMouseXDown : platform::kMouseXUp;
    default: return 0;
  }
}

void SetPoint(EngineState& s, platform::Point p) {
  s.lastMousePosX = p.x;
  s.lastMousePosY = p.y;
}

// A capture for the pending reassignment; the engine decides what the code means.
void Capture(EngineState& s, std::uint32_t code) {
  s.capturedKey.store(code);
  SignalEvent(s.engineEvent);
}

}  // namespace

bool OnKeyboardHook(EngineState& s, EngineDeps& deps, const platform::KeyHookEvent& e) {
  // Whatever is typed into the lock screen is nobody's business here.
  if (e.injected || s.sessionLocked.load()) return false;
  const std::size_t k = e.vk & 0xFF;
  if (!e.press) {
    s.keyDown[k] = false;
    if (s.keySwallowed[k]) {
      s.keySwallowed[k] = false;
      HandleHotkeyRelease(s, e.vk);
      return true;
    }
  } else {
    if (s.reassignSlot.load() != kReassignNone) {
      Capture(s, e.vk);
      return true;
    }
    if (!s.keyDown[k]) {
      s.keyDown[k] = true;
      if (s.hotkeysEnabled.load() && HandleHotkey(s, e.vk)) {
        s.keySwallowed[k] = true;
        return true;
      }
    } else if (s.keySwallowed[k]) {
      return true;  // auto-repeat of a hotkey
    }
  }
  if (s.recording.load() && s.trackKeys.load()) {
    const std::int64_t now = WhenOf(e, deps);
    UnifiedEvent ev;
    ev.kind = EventKind::Key;
    ev.vk = e.vk;
    ev.down = e.press ? 1 : 0;
    Append(s, now, ev);
  }
  return false;
}

bool OnMouseHook(EngineState& s, EngineDeps& deps, const platform::MouseHookEvent& e,
                 platform::WindowQuery& windows) {
  if (e.injected) {
    if (e.action == MouseAction::Move) SetPoint(s, e.point);
    return false;
  }
  if (s.sessionLocked.load()) return false;
  const std::uint32_t b = e.button;
  const std::size_t bi = b & 0xFF;
  if (e.action == MouseAction::ButtonDown) {
    if (const std::uint32_t picking = s.pickingSequence.load(); picking != 0) {
      // Picked like the fixed point: a left click takes the point, right or middle cancels.
      if (b == 1) {
        AppendSequencePoint(s, {e.point.x, e.point.y, static_cast<std::int32_t>(picking - 1)});
        s.pickingSequence.store(0);
        SaveToolSettingsToProfile(s);
        SignalEvent(s.changedEvent);
        return true;
      }
      if (b == 2 || b == 4) {
        s.pickingSequence.store(0);
        return true;
      }
    }
    if (s.pickingLocation.load()) {
      if (b == 1) {
        s.autoFixedX.store(e.point.x);
        s.autoFixedY.store(e.point.y);
        s.autoLocationMode.store(1);
        s.pickingLocation.store(false);
        SaveToolSettingsToProfile(s);
        SignalEvent(s.changedEvent);  // for the autosave; no page function saw this change
        return true;
      }
      if (b == 2 || b == 4) {
        s.pickingLocation.store(false);
        return true;
      }
    }
    // The left and right buttons pass on while a key is awaited: they stay free to click the
    // page's own Cancel, and a hotkey on them would swallow every click.
    const std::uint32_t slot = s.reassignSlot.load();
    if (slot != kReassignNone && slot != kReassignKeySpamTarget && !IsRefusedHotkeyCode(b)) {
      Capture(s, b);
      return true;
    }
    if (!s.buttonDown[bi]) {
      s.buttonDown[bi] = true;
      if (s.hotkeysEnabled.load() && HandleHotkey(s, b)) {
        s.buttonSwallowed[bi] = true;
        return true;
      }
    }
  } else if (e.action == MouseAction::ButtonUp) {
    s.buttonDown[bi] = false;
    if (s.buttonSwallowed[bi]) {
      s.buttonSwallowed[bi] = false;
      HandleHotkeyRelease(s, b);
      return true;
    }
  }

  if (!s.recording.load()) {
    if (e.action == MouseAction::Move) SetPoint(s, e.point);
    return false;
  }
  const std::int64_t now = WhenOf(e, deps);
  UnifiedEvent ev;
  switch (e.action) {
    case MouseAction::Move:
      if (!s.trackMoves.load()) break;
      if (s.trackRelative.load()) {
        SetPoint(s, e.point);  // motion is recorded from the raw deltas instead
        break;
      }
      if (e.point.x == s.lastMousePosX && e.point.y == s.lastMousePosY) break;
      ev.kind = EventKind::MouseMove;
      ev.x = e.point.x;
      ev.y = e.point.y;
      Append(s, now, ev);
      SetPoint(s, e.point);
      break;
    case MouseAction::Wheel:
      if (!s.trackScroll.load()) break;
      ev.kind = EventKind::Wheel;
      ev.wheelDelta = e.wheelDelta;
      Append(s, now, ev);
      break;
    case MouseAction::HWheel: break;
    case MouseAction::ButtonDown:
    case MouseAction::ButtonUp: {
      // Clicks on our own windows (main window, detached panels) stay out of recordings; a
      // release belongs to its press.
      bool own = false;
      if (bi < s.pressOnOwnWindow.size()) {
        if (e.action == MouseAction::ButtonDown) {
          own = windows.IsOwnWindowAt(e.point);
          s.pressOnOwnWindow[bi] = own;
        } else {
          own = s.pressOnOwnWindow[bi];
          s.pressOnOwnWindow[bi] = false;
        }
      }
      if (!s.trackClicks.load() || own) break;
      const std::uint32_t flags = ButtonFlags(b, e.action == MouseAction::ButtonDown);
      if (flags == 0) break;
      ev.kind = EventKind::MouseButton;
      ev.x = e.point.x;
      ev.y = e.point.y;
      ev.mouseFlags = flags;
      // Which side button it was, so that playback presses and releases the same one.
      if (b == 5 || b == 6) ev.vk = b;
      Append(s, now, ev);
      break;
    }
  }
  return false;
}

void OnRawMotion(EngineState& s, EngineDeps& deps, const platform::RawMotionEvent& e) {
  if (s.sessionLocked.load()) return;
  if (!s.recording.load() || !s.trackMoves.load() || !s.trackRelative.load()) return;
  if (e.absolute) return;
  if (e.dx == 0 && e.dy == 0) return;
  const std::int64_t now = WhenOf(e, deps);
  UnifiedEvent ev;
  ev.kind = EventKind::MouseDelta;
  ev.x = e.dx;
  ev.y = e.dy;
  Append(s, now, ev);
}

void OnSessionLocked(EngineState& s) {
  // Set first: from here on the engine refuses every start, so nothing raised meanwhile
  // outlives the stops below.
  s.sessionLocked = true;
  s.keyDown.fill(false);
  s.buttonDown.fill(false);
  s.keySwallowed.fill(false);
  s.buttonSwallowed.fill(false);
  s.holdStarted.fill(kHoldStartedNothing);
  s.reqRecordStop = true;
  s.reqPlayStop = true;
  s.reqAutoStop = true;
  s.reqKeySpamStop = true;
  SignalEvent(s.engineEvent);
}

void OnSessionUnlocked(EngineState& s) {
  // The tables were cleared at the lock and the hooks saw nothing since: a key still held
  // from the lock screen is released unseen-pressed, which counts for nothing.
  s.sessionLocked = false;
}

platform::GrabSet WantedGrabs(const EngineState& s) {
  platform::GrabSet g;
  if (s.sessionLocked.load()) return g;
  auto addCode = [&g](std::uint32_t code) {
    if (code == 0) return;
    auto& list = IsButtonCode(code) ? g.buttons : g.keys;
    if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
  };
  if (s.hotkeysEnabled.load()) {
    // The lock key only while the lock is on; while it is engaged, nothing else.
    const bool lockOn = s.hotkeyLockOn.load();
    const bool locked = lockOn && !s.unlocked.load();
    for (const HotkeySlot& h : kHotkeySlots) {
      if (!h.member) continue;
      if (h.action == HotkeyAction::LockToggle ? lockOn : !locked) addCode((s.*h.member).load());
    }
  }
  const std::uint32_t slot = s.reassignSlot.load();
  if (slot != kReassignNone) {
    g.allKeys = true;
    if (slot != kReassignKeySpamTarget) {
      for (std::uint32_t b : {4u, 5u, 6u}) addCode(b);
    }
  }
  if (s.pickingLocation.load() || s.pickingSequence.load() != 0) {
    for (std::uint32_t b : {1u, 2u, 4u}) addCode(b);
  }
  if (g.allKeys) g.keys.clear();
  std::sort(g.keys.begin(), g.keys.end());
  std::sort(g.buttons.begin(), g.buttons.end());
  return g;
}

namespace {

// FNV-1a over the set; a collision only costs a missed update until the next user key.
std::uint64_t GrabsFingerprint(const platform::GrabSet& g) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(g.allKeys ? 1 : 2);
  for (std::uint32_t k : g.keys) mix(k);
  mix(0x100);
  for (std::uint32_t b : g.buttons) mix(b);
  return h;
}

}  // namespace

void NoticeGrabChanges(EngineState& s) {
  platform::InputCapture* capture = s.inputCapture.load();
  if (!capture) return;
  const std::uint64_t h = GrabsFingerprint(WantedGrabs(s));
  if (s.grabsFingerprint.exchange(h) != h) capture->RequestGrabUpdate();
}

void NoticeChanges(EngineState& s) {
  NoticeGrabChanges(s);
  SignalEvent(s.changedEvent);
  TellStatusListeners(s);
}

std::vector<std::uint32_t> HotkeyConflicts(const EngineState& s) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t word = 0; word < s.hotkeyConflictBits.size(); ++word) {
    const std::uint64_t bits = s.hotkeyConflictBits[word].load();
    for (std::uint32_t bit = 0; bit < 64; ++bit) {
      if (bits & (std::uint64_t{1} << bit)) out.push_back(word * 64 + bit);
    }
  }
  return out;
}

namespace {

class EngineSink final : public platform::CaptureSink {
 public:
  EngineSink(EngineState& s, EngineDeps& deps, platform::InputCapture& capture)
      : s_(s), deps_(deps), capture_(capture) {}

  bool OnKey(const platform::KeyHookEvent& e) override { return OnKeyboardHook(s_, deps_, e); }
  bool OnMouse(const platform::MouseHookEvent& e, platform::WindowQuery& windows) override {
    return OnMouseHook(s_, deps_, e, windows);
  }
  void OnRawMotion(const platform::RawMotionEvent& e) override { pw::OnRawMotion(s_, deps_, e); }
  void OnSessionLocked() override { pw::OnSessionLocked(s_); }
  void OnSessionUnlocked() override { pw::OnSessionUnlocked(s_); }
  platform::GrabSet WantedGrabs() override {
    PublishConflicts();
    // The loop also fetches the set on its own, after each of the user's keys and buttons (a
    // pick or a reassignment that a click ended): the record of what it was last told follows,
    // or the next change back to an earlier set (a second pick) would look like no change.
    platform::GrabSet g = pw::WantedGrabs(s_);
    s_.grabsFingerprint = GrabsFingerprint(g);
    return g;
  }

 private:
  // The previous grab update's refusals; the next one is published on the following call.
  void PublishConflicts() {
    std::array<std::uint64_t, 4> bits{};
    for (std::uint32_t code : capture_.HotkeyConflicts()) {
      if (code < 256) bits[code / 64] |= std::uint64_t{1} << (code % 64);
    }
    bool changed = false;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      changed |= s_.hotkeyConflictBits[i].exchange(bits[i]) != bits[i];
    }
    // A quiet page asks for the status only when told: a key another program took (or gave
    // back) is news.
    if (changed) TellStatusListeners(s_);
  }

  EngineState& s_;
  EngineDeps& deps_;
  platform::InputCapture& capture_;
};

}  // namespace

void InputThread(EngineState& s, EngineDeps& deps, platform::InputCapture& capture) {
  // Any non-zero value tells shutdown that an input loop is running.
  s.inputThreadId.store(1);
  EngineSink sink(s, deps, capture);
  s.inputCapture.store(&capture);
  capture.Run(sink);
  s.inputCapture.store(nullptr);
  s.inputThreadId.store(0);
}

}  // namespace pw
