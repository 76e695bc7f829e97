// Global input observation and swallowing: what the input thread runs.
//
// A backend watches every keyboard and mouse event of the desktop session, whichever program
// has the focus, converts it at the edge into the records below (virtual-key codes, button
// codes 1 left, 2 right, 4 middle, 5 and 6 the side buttons, root-window pixels) and hands it
// to a CaptureSink on the thread that called Run. Only codes in the sink's current GrabSet can
// be swallowed, and the sink swallows every physical press of them, so a backend may take them
// from the other programs in advance (the X11 one does, without ever waiting for this process)
// and ask for the set again whenever it may have changed; the sink's answer says what it did.
// Each record carries the moment the event happened on the program's clock, so that a
// recording keeps its gaps however late the sink is called.
//
// Threads: Run, and every sink call, happen on the input thread. RequestGrabUpdate,
// RequestQuit and HotkeyConflicts are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input.h"

namespace pw::platform {

// A key transition. Auto-repeats arrive as further presses.
struct KeyHookEvent {
  std::uint32_t vk = 0;
  bool press = true;
  bool injected = false;  // produced by a synthetic source (any program's injection, ours too)
  std::int64_t time = 0;  // Clock counter value when it happened; 0: unknown, the hook reads now
};

enum class MouseAction : std::uint32_t { Move, ButtonDown, ButtonUp, Wheel, HWheel };

struct MouseHookEvent {
  MouseAction action = MouseAction::Move;
  std::uint32_t button = 0;     // ButtonDown/ButtonUp: 1, 2, 4, 5 or 6
  Point point;                  // pointer position in root-window pixels
  std::int32_t wheelDelta = 0;  // Wheel/HWheel: 120 per notch, positive away from the user/right
  bool injected = false;
  std::int64_t time = 0;  // as KeyHookEvent::time
};

// Relative motion of a physical pointing device, in its raw units.
struct RawMotionEvent {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool absolute = false;  // the device reports positions, not deltas
  std::int64_t time = 0;  // as KeyHookEvent::time
};

// The codes the sink may swallow right now. Keys are virtual-key codes, buttons button codes.
struct GrabSet {
  bool allKeys = false;
  std::vector<std::uint32_t> keys;     // ignored when allKeys
  std::vector<std::uint32_t> buttons;  // 1, 2, 4, 5, 6
  bool operator==(const GrabSet&) const = default;
};

// Answers questions about the window under a point; only valid inside a sink call.
class WindowQuery {
 public:
  virtual ~WindowQuery() = default;
  // True when the top-level window at `p` belongs to this program: this process, or another
  // process running the same executable (a detached panel). Any failure answers false.
  virtual bool IsOwnWindowAt(Point p) = 0;
};

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // True: swallow the event (no program receives it).
  virtual bool OnKey(const KeyHookEvent& e) = 0;
  virtual bool OnMouse(const MouseHookEvent& e, WindowQuery& windows) = 0;
  virtual void OnRawMotion(const RawMotionEvent& e) = 0;
  // The session was locked or disconnected: releases made meanwhile will never be seen.
  virtual void OnSessionLocked() = 0;
  // The session was unlocked again.
  virtual void OnSessionUnlocked() = 0;
  virtual GrabSet WantedGrabs() = 0;
};

// The owner of the passive grabs: it takes the sink's GrabSet and reports which of its codes
// another program holds.
class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  // Asks the loop to fetch WantedGrabs again now. The loop asks on its own after each of the
  // user's keys and buttons only: a change made elsewhere must be announced with this call.
  virtual void RequestGrabUpdate() = 0;
  // Codes of the current grab set that another program holds, ascending.
  virtual std::vector<std::uint32_t> HotkeyConflicts() = 0;
};

class InputCapture : public HotkeyGrabber {
 public:
  // Observes input and calls `sink` until RequestQuit; then releases its grabs and returns.
  // Returns at once when there is no display.
  virtual void Run(CaptureSink& sink) = 0;
  virtual void RequestQuit() = 0;
};

}  // namespace pw::platform
