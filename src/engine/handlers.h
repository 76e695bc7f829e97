// Private to the engine: what each step of ProcessRequests does.
#pragma once

#include "engine/engine.h"

namespace pw::detail {

void CompleteReassignment(EngineState& s, EngineDeps& deps);

void RecordToggle(EngineState& s, EngineDeps& deps);
void RecordStart(EngineState& s, EngineDeps& deps);
void RecordContinue(EngineState& s, EngineDeps& deps);
void UndoContinue(EngineState& s, EngineDeps& deps);
void RecordStop(EngineState& s, EngineDeps& deps);

void PlayToggle(EngineState& s, EngineDeps& deps);
void PlayStart(EngineState& s, EngineDeps& deps);
void PlayStop(EngineState& s, EngineDeps& deps);
// Pauses a running playback or resumes a paused one; nothing while no playback runs.
void PlayPause(EngineState& s, EngineDeps& deps);

void AutoToggle(EngineState& s, EngineDeps& deps);
void AutoStart(EngineState& s, EngineDeps& deps);
void AutoStop(EngineState& s, EngineDeps& deps);

void KeySpamToggle(EngineState& s, EngineDeps& deps);
void KeySpamStart(EngineState& s, EngineDeps& deps);
void KeySpamStop(EngineState& s, EngineDeps& deps);

// Appends a ToolToggle event (tool 1 auto-clicker, 2 key spammer) to the current profile of a
// running recording.
void AppendToolToggle(EngineState& s, EngineDeps& deps, std::uint32_t tool, bool on);

}  // namespace pw::detail
