// The input engine: the threads that run the tools and the request processing that starts and
// stops them.
//
// Threads: EngineThread runs ProcessRequests and is the only code that starts or stops a tool.
// AutoClickerThread, KeySpamThread and PlayerThread wait on their own event and `quitEvent`,
// re-read their settings every cycle and return when `running` is false after a wake-up.
// Anyone may raise a request (RaiseRequest in engine_state.h); nobody waits for the engine.
// The engine reaches the system only through EngineDeps.
#pragma once

#include "engine/engine_state.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace pw {

struct EngineDeps {
  platform::Clock& clock;
  platform::Input& input;
};

// Serves the request flags in their fixed order (engine thread only):
//   1 pending reassignment, 2-6 recording, 7-9 playback, 10-12 auto-clicker, 13-15 key spammer,
//   16 tool-toggle events for a running recording.
// A request raised by an earlier step is served by a later step of the same pass.
void ProcessRequests(EngineState& s, EngineDeps& deps);

// Thread bodies.
void EngineThread(EngineState& s, EngineDeps& deps);
void AutoClickerThread(EngineState& s, EngineDeps& deps);
void KeySpamThread(EngineState& s, EngineDeps& deps);
void PlayerThread(EngineState& s, EngineDeps& deps);

// Hotkey matcher, called by the input hooks on the first press of a key or button while
// hotkeys are enabled. True when the press is consumed (swallowed).
bool HandleHotkey(EngineState& s, std::uint32_t code);
// Called by the input hooks on the release of a key or button whose press HandleHotkey
// consumed; drives the hold options.
void HandleHotkeyRelease(EngineState& s, std::uint32_t code);

// Builds the profile tool-settings text of the live settings and stores it into the current
// profile (under profilesMutex). Called after every change of tool settings.
void SaveToolSettingsToProfile(EngineState& s);

}  // namespace pw
