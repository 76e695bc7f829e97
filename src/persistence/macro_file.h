// Macro files: a profile name, an optional settings line and one event per line.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace pw {

// Reads a macro file; returns the error text (empty on success).
std::string ReadMacroFile(const std::string& path, Profile& out);

}  // namespace pw
