// Declarations of engine functions the binding table calls whose bodies are still being
// written on the engine branch. Removed when that branch is merged.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace pw {
void ReassignKey(EngineState& s, const std::string& name);
void ResetHotkeys(EngineState& s);
void RemoveKeySpamTarget(EngineState& s, const std::string& cleanedArg);
}  // namespace pw
