// The two settings texts of the session file: the session settings text (36 comma-separated
// fields: live tools, macro options, hotkeys, holds) and the profile settings text (20 fields:
// the auto-clicker and key-spammer settings of one profile).
//
// Build* read atomics only and may run on any thread without a lock. Apply* store field by
// field into the atomics; an older, shorter text applies what it has (see the .cpp for the
// group rules). Neither takes profilesMutex, so both may be called with it held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"

namespace pw {

inline constexpr int kSessionSettingsFields = 36;
inline constexpr int kProfileSettingsFields = 20;

std::string BuildSessionSettings(const EngineState& s);
void ApplySessionSettings(EngineState& s, std::string_view text);

std::string BuildProfileSettings(const EngineState& s);
void ApplyProfileSettings(EngineState& s, std::string_view text);

// The key-spammer list field: target codes in slot order joined by "|" (at most 3).
std::string BuildKeySpamList(const EngineState& s);
// Takes items in order while fewer than 3 were taken; an item that is not a number is skipped.
// Sets the targets and their count (possibly 0); `keySpamTargetKey` is left alone.
void ApplyKeySpamList(EngineState& s, std::string_view list);

}  // namespace pw
