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

// getPlayback: the steering state and progress of the player, one object:
// {"playing","paused","event","events","elapsedMs","totalMs","pass","repeat","loop","hkPause"}
// ("hkPause" is the key's name, empty while unassigned).
std::string GetPlaybackJson(const EngineState& s);
// setPlayRepeat: the number of passes of a playback that does not loop, 1 to 1,000,000.
void SetPlayRepeat(EngineState& s, const std::string& cleanedArg);
// getTiming: {"autoJitterMs","keySpamJitterMs","offsetRadius","holdMs","autoStopAfterMs",
// "keySpamStopAfterMs","seed"}; the seed as a string of digits (it may exceed 2^53).
std::string GetTimingJson(const EngineState& s);
// setTiming: the seven values in that order; all of them in range or nothing is stored.
void SetTiming(EngineState& s, const std::string& cleanedArg);
// getStartDelays: {"auto":{"delayMs":n,"atMs":n},"keyspam":{...},"play":{...}}, the delayed
// start of each tool (a countdown, or a wall-clock time in Unix milliseconds; 0 for none).
std::string GetStartDelaysJson(const EngineState& s);
// setStartDelay: "tool,delayMs,atMs" with tool auto, keyspam or play; both values in range
// or nothing is stored.
void SetStartDelay(EngineState& s, const std::string& cleanedArg);
// The key spammer's text mode: {"on":bool,"cap":bytes,"text":string}, and "on,percent-encoded
// text" to set both.
std::string GetKeySpamTextJson(const EngineState& s);
void SetKeySpamTextFromPage(EngineState& s, const std::string& cleanedArg);

// getClickSequence: {"on","picking","cap","points":[{"x","y","button"},...]}.
std::string GetClickSequenceJson(const EngineState& s);
// setClickSequenceOn: "1" clicks the sequence, "0" the pointer or fixed point again.
void SetClickSequenceOn(EngineState& s, const std::string& cleanedArg);
// pickSequencePoint: the button (0 left, 1 right, 2 middle) of the point the next left click
// adds; anything else changes nothing. A full sequence adds nothing.
void PickSequencePoint(EngineState& s, const std::string& cleanedArg);
// removeSequencePoint: the index. setSequencePointButton: index, button. clearClickSequence.
void RemoveSequencePoint(EngineState& s, const std::string& cleanedArg);
void SetSequencePointButtonFromPage(EngineState& s, const std::string& cleanedArg);
void ClearClickSequence(EngineState& s);

}  // namespace pw
