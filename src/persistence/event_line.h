// One recorded event as a line of the session and macro files:
//   kind,time,x,y,mouseFlags,vk,down,wheelDelta
// integers in decimal, `down` as 0 or 1, `time` in general format with six significant digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/unified_event.h"

namespace pw {

// Appends the line without a line end.
void AppendEventLine(std::string& out, const UnifiedEvent& e);

// nullopt when a field is missing or does not convert, when the kind is unknown or the time is
// not a finite number. Fields after the eighth are ignored; a non-zero `down` reads as 1.
std::optional<UnifiedEvent> ParseEventLine(std::string_view line);

}  // namespace pw
