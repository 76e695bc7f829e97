// One recorded event as a line of the session and macro files:
//   kind,time,x,y,mouseFlags,vk,down,wheelDelta
// integers in decimal, `down` as 0 or 1, `time` in general format with six significant digits.
// The reader of such a line, shared with macro files, is ParseEventLine in macro_file.h.
#pragma once

#include <string>

#include "engine/unified_event.h"

namespace pw {

// Appends the line without a line end.
void AppendEventLine(std::string& out, const UnifiedEvent& e);

}  // namespace pw
