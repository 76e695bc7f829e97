// The small JSON reader: tolerant scanners for manifests, theme files and test vectors, and the
// field lookup of a value in the outermost object. Pure functions on bytes (any byte, NUL and
// invalid UTF-8 included, may sit inside strings); they never throw, never recurse on the input's
// nesting, and read as empty/false whatever they cannot find.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// Keys of the first object in the text, in order of appearance. A backslash in a key keeps the
// character after it and is dropped (no escape is translated). Nested keys are not listed; a
// repeated key is listed each time; the scan stops quietly at the first thing that is not a
// quoted key.
std::vector<std::string> JsonObjectKeys(std::string_view text);
// Decoded string value of `key`, or empty. Plain text search for "key", then the next string
// after the next ':' (whatever value actually follows); an unterminated string runs to the end.
std::string JsonStringField(std::string_view text, std::string_view key);
// True when the key's value is the literal true (only blanks may sit between ':' and it).
bool JsonBoolField(std::string_view text, std::string_view key);

// Value of `key` among the outermost object's members (first occurrence wins): a string comes
// back decoded (empty when it holds an escape other than \" \\ \/ \b \f \n \r \t), any other
// value as its raw JSON text; a missing key or a text that cannot be walked gives empty.
// Keys are compared as written between their quotes, escapes undecoded.
std::string JsonValueLookup(std::string_view text, std::string_view key);

// The same lookup without copying: a view into `text` (raw value, or the contents of a string
// that holds no escape), or into `scratch` when a string had to be decoded. Valid while both
// live and `scratch` is not reused. `occurrence` picks a later member of the same key (0 is the
// first), for callers that must look at every copy of a repeated key.
std::string_view JsonValueLookupView(std::string_view text, std::string_view key,
                                     std::string& scratch, std::size_t occurrence = 0);

}  // namespace pw
