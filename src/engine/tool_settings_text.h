// The two settings texts of the session file: the session settings text (36 comma-separated
// fields: live tools, macro options, hotkeys, holds) and the profile settings text (20 fields:
// the auto-clicker and key-spammer settings of one profile).
//
// Build* read atomics only and may run on any thread without a lock. Apply* store field by
// field into the atomics; an older, shorter text applies what it has (see the .cpp for the
// group rules). Neither takes profilesMutex, so both may be called with it held.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"

namespace pw {

inline constexpr int kSessionSettingsFields = 36;
inline constexpr int kProfileSettingsFields = 20;

std::string BuildSessionSettings(const EngineState& s);
void ApplySessionSettings(EngineState& s, std::string_view text);

// The profile text is the 20 fields, then the profile's options (below) that differ from their
// defaults as fields 21 on. Apply sets every option the text does not name to its default.
std::string BuildProfileSettings(const EngineState& s);
void ApplyProfileSettings(EngineState& s, std::string_view text);
// True when the text carries options past the 20 fields (files before they were kept per
// profile never do).
bool ProfileSettingsHaveOptions(std::string_view text);

// The key-spammer list field: target codes in slot order joined by "|" (at most 3).
std::string BuildKeySpamList(const EngineState& s);
// Takes items in order while fewer than 3 were taken; an item that is not a number is skipped.
// Sets the targets and their count (possibly 0); `keySpamTargetKey` is left alone.
void ApplyKeySpamList(EngineState& s, std::string_view list);

// The options text of the session file: the settings added after the two positional texts
// were fixed, as name=value items joined by commas, so that files stay readable both ways.
// Build writes the options that differ from their defaults (nothing when none does); Apply
// stores the items it knows and whose value is in range, in
// any order, and leaves everything else (unknown names, bad values, missing items) alone.
std::string BuildSessionOptions(const EngineState& s);
void ApplySessionOptions(EngineState& s, std::string_view text);
// The same for the page: every item must name an option and carry a value in its range, or
// nothing at all is stored (false).
bool ApplySessionOptionsStrict(EngineState& s, std::string_view text);

// The options that belong to a profile rather than to the session (every option but the pause
// hotkey and the timing seed): those of them that differ from their defaults, and the reset of
// all of them to their defaults.
std::string BuildProfileOptions(const EngineState& s);
void ResetProfileOptions(EngineState& s);

// Percent-decoding of a text value (the options line's form of the key spammer's text, also
// what the page sends): bytes stand for themselves except %XX. Nullopt when a % is not
// followed by two hex digits.
std::optional<std::string> DecodeTextValue(std::string_view value);

}  // namespace pw
