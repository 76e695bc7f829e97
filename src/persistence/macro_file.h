// Macro files: a profile name, an optional settings line and one event per line, in the line
// formats of the session file. Reading one changes nothing in the engine state.
//
// Any thread may call these; they touch only their arguments and the file. The parser takes
// text (ReadMacroText); ReadMacroFile has the platform read the file in one call that hands the
// parser its text piece by piece, so memory use is the events plus the longest line, which is
// capped. A leading UTF-8 byte-order mark is dropped. Failures are one of the two fixed texts
// below; bad event lines and bad settings groups are dropped silently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/engine_state.h"

namespace pw {

inline constexpr char kMacroOpenError[] = "Couldn't open that macro file.";
inline constexpr char kMacroNameError[] = "That macro file is missing its profile name.";
// The longest line a macro file may hold (the line end not counted); a file with a longer one
// is refused with kMacroOpenError.
inline constexpr std::size_t kMacroMaxLineBytes = 16 << 20;

// Reads a macro file into `out`; returns the error text (empty on success, even when no event
// line was valid). `out.settings` is the "SETTINGS:" line converted to a profile settings text
// over the live tools of `engineState`, empty when there is none.
[[nodiscard]] std::string ReadMacroFile(const std::string& path, Profile& out);

// The same, converting over `liveProfileSettings` (a profile settings text) instead.
[[nodiscard]] std::string ReadMacroFile(const std::string& path, Profile& out,
                                        const std::string& liveProfileSettings);

// The same two, for the text of a macro file; an unreadable file is the caller's to report.
[[nodiscard]] std::string ReadMacroText(std::string_view text, Profile& out);
[[nodiscard]] std::string ReadMacroText(std::string_view text, Profile& out,
                                        const std::string& liveProfileSettings);

// A session settings text (36 fields) turned into a profile settings text (20 fields): the
// auto-clicker group and the key-spammer group are taken from `sessionSettings` only when every
// field of the group is an exact integer; everything else comes from `liveProfileSettings`.
std::string MacroSettingsToProfileSettings(std::string_view sessionSettings,
                                           std::string_view liveProfileSettings);

// One event line: kind, time, x, y, mouseFlags, vk, down, wheelDelta, comma-separated, each a
// decimal number with leading blanks and a sign allowed and trailing text ignored. False when a
// field is missing, does not convert, is out of range, or the time is not a finite number.
bool ParseEventLine(std::string_view line, UnifiedEvent& out);

}  // namespace pw
