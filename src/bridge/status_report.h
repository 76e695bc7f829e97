// The tracker status report and the registry of detached panel processes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "platform/desktop.h"
#include "platform/process.h"

namespace pw {

// Detached panel processes by panel name (byte-wise ascending). GUARDED_BY(profilesMutex) of
// the program's engine state while page calls run; shutdown empties it after the page is gone.
using PanelRegistry = std::map<std::string, std::unique_ptr<platform::ChildProcess>>;
extern PanelRegistry panelProcesses;

// Removes the panels whose processes have ended and returns their names, ascending; clears
// `panelHover` when there was one. Caller holds profilesMutex.
std::vector<std::string> ReapEndedPanels(EngineState& s, PanelRegistry& panels);

// Key codes whose global grab another program holds, ascending (empty while the input backend
// cannot tell).
std::vector<std::uint32_t> HotkeyConflictCodes(const EngineState& s);

// The status object for the given "restore" names. Caller holds profilesMutex.
std::string BuildStatusJson(EngineState& s, const std::vector<std::string>& restore)
    PW_REQUIRES(s.profilesMutex);

// getTrackerStatus: reaps ended panels, builds the object, writes it to status.txt (no line
// end) and returns it.
std::string GetTrackerStatus(EngineState& s, PanelRegistry& panels);

// getDesktopInfo: {"desktop":NAME,"missing":[TEXT,...],"notice":TEXT}, the features this desktop
// does not offer (MissingFeatures) and the start-up notice ("" when none).
std::string DesktopInfoJson(const std::string& name, const platform::DesktopCapabilities& caps,
                            const std::string& notice);

// Shutdown and the update install: ends every registered panel process and empties the
// registry.
void TerminatePanelProcesses(PanelRegistry& panels);

}  // namespace pw
