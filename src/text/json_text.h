// The JSON handling of page traffic: arguments are flattened and cut, strings going out are
// quoted by one escaper. Narrow byte strings throughout; UTF-8 passes through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// Removes every '[', ']' and '"'; nothing else is decoded.
std::string StripJsonArray(std::string_view text);

// SplitFields (fields.h) with each piece copied.
std::vector<std::string> SplitOn(std::string_view text, char delim);

// The text as a JSON string literal, quotes included. Bytes that are not well-formed UTF-8
// become U+FFFD (one for each ill-formed part), so the result is always valid JSON.
std::string JsonQuote(std::string_view text);

// Members of the objects the page receives, written in place: `"key":`, and with a value and
// the comma that follows it, `"key":true,` / `"key":-12,`. `key` is one of ours (no escaping).
void AppendJsonKey(std::string& out, std::string_view key);
void AppendJsonFlag(std::string& out, const char* key, bool value);
void AppendJsonNumber(std::string& out, const char* key, std::int64_t value);

}  // namespace pw
