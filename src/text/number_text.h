// Number conversions of the settings texts and the event lines.
//
// The Parse* functions follow the standard string-to-number rules: leading white space is
// skipped, one sign is accepted, the digits are taken and anything after them is ignored. They
// return nullopt when there is no digit or the value does not fit the target type.
// ParseExact* accept only a text that is the number as a whole (no blanks, no trailing text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

std::optional<std::int32_t> ParseInt32(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);
std::optional<std::uint32_t> ParseUInt32(std::string_view text);  // a "-" wraps, like strtoul
std::optional<double> ParseDouble(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);
std::optional<std::int32_t> ParseExactInt32(std::string_view text);

// Appends `value` the way a text stream writes a double by default: general format with six
// significant digits (0.5, 12.3457, 1234.57, 1e+06).
void AppendG6(std::string& out, double value);
// The same into a buffer of at least kG6MaxChars characters; returns the end of the text.
inline constexpr int kG6MaxChars = 24;
char* WriteG6(char* out, double value);
void AppendInt(std::string& out, std::int64_t value);

}  // namespace pw
