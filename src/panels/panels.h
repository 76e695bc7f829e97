// Detached panels and the IPC channel between the main process and its panel processes.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace pw {

// Panel mode: shows one panel described by `launchText`; returns the exit code.
int RunPanelProcess(const std::string& launchText);

// Main process: serves one panel client at a time until quitEvent or `running` false.
void PipeServerThread(EngineState& s);

}  // namespace pw
