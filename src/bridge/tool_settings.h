// The tool-settings exchange with the page: getSettings and the functions that change the tool
// settings. Every argument is the text after StripJsonArray. A changing function stores either
// all of its fields or, when one of them is not a number (or there are too few), none at all,
// then copies the tool settings into the current profile. UI thread, or the pipe thread for
// the functions detached panels forward.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace pw {

std::string GetSettingsJson(const EngineState& s);

// hours, minutes, seconds, milliseconds, button, click type, repeat mode, repeat times,
// location mode; fields after the ninth are ignored.
void UpdateSpammer(EngineState& s, const std::string& cleanedArg);
// hours, minutes, seconds, milliseconds, repeat mode, repeat times; later fields ignored.
void UpdateKeySpam(EngineState& s, const std::string& cleanedArg);
// "1" chord, anything else rotation.
void SetKeySpamChordMode(EngineState& s, const std::string& cleanedArg);
void PickLocation(EngineState& s);
// Ends a pick without moving the point.
void CancelPickLocation(EngineState& s);

// moves, clicks, scroll, keys, relative: each "1" or "0".
void SetRecordFilters(EngineState& s, const std::string& cleanedArg);
// speed (a finite number above 0), loop "1"/"0", loop delay in ms (0 or more).
void SetPlaybackOptions(EngineState& s, const std::string& cleanedArg);
// holdAuto, holdKeySpam: each "1" or "0".
void SetHoldOptions(EngineState& s, const std::string& cleanedArg);

}  // namespace pw
