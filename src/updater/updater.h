// The updater: versions, host policy, signed manifest, download and install, update flow and
// its self-test.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace pw {

// Manifest source of this run (file path or URL), from --update-manifest=. Written once by
// start-up before any thread starts.
extern std::string manifestOverride;

// Runs the vectors in `path`; the report lines go to `report`. True when all passed.
bool RunUpdateSelfTest(const std::string& path, std::string& report);

// Waits up to 5 s while `running`, checks once and tells the page when a newer release exists.
void UpdateCheckThread(EngineState& s);

// Start-up: removes update download folders left behind by earlier runs.
void CleanupStaleUpdateFolders();

}  // namespace pw
