// Input capture: what the input thread does with each keyboard and mouse event of the desktop.
//
// The hook functions run on the input thread only, once per event, in arrival order. They feed
// first presses to HandleHotkey, deliver the key or button pressed during a pending
// reassignment, set the auto-clicker's fixed point while it is being picked, and append
// events to the current profile while a recording runs. Injected input (any program's, ours
// included) is never treated as the user's. A true result swallows the event.
//
// A backend may keep injected input from the hooks altogether (the X11 one does); the hooks
// ignore it either way. WantedGrabs and HotkeyConflicts may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "platform/capture.h"

namespace pw {

bool OnKeyboardHook(EngineState& s, EngineDeps& deps, const platform::KeyHookEvent& e);
bool OnMouseHook(EngineState& s, EngineDeps& deps, const platform::MouseHookEvent& e,
                 platform::WindowQuery& windows);
void OnRawMotion(EngineState& s, EngineDeps& deps, const platform::RawMotionEvent& e);
// The session locked: clears the key and button tables, stops every tool, the playback and a
// recording, and keeps everything stopped and the hooks deaf (no hotkey, no capture, nothing
// recorded, no grabs) until OnSessionUnlocked.
void OnSessionLocked(EngineState& s);
void OnSessionUnlocked(EngineState& s);

// The codes the hooks may swallow in the current state: the hotkeys while hotkeys are on (only
// the unlock key while locked), every key and button during a reassignment (no button for a
// key-spammer target, no left button for the unlock slot), left/right/middle while a location
// is picked.
platform::GrabSet WantedGrabs(const EngineState& s);

// Tells the running input loop to fetch WantedGrabs again when the grab set differs from the
// one it was last told about (any thread; cheap when nothing changed).
void NoticeGrabChanges(EngineState& s);

// Called after every page function that may change something, every panel command and every
// pass of the engine, the places where settings, hotkeys, the lock, a reassignment, picking,
// the profiles and the tools change: NoticeGrabChanges, wakes the autosave (`changedEvent`)
// and tells the `statusListener`. Any thread.
void NoticeChanges(EngineState& s);

// Codes whose grab another program holds, ascending (published by the input thread).
std::vector<std::uint32_t> HotkeyConflicts(const EngineState& s);

// The input thread: runs `capture` with the hooks above until capture.RequestQuit().
void InputThread(EngineState& s, EngineDeps& deps, platform::InputCapture& capture);

}  // namespace pw
