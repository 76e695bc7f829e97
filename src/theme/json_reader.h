// The small JSON reader: tolerant scanners for manifests, theme files and test vectors, and the
// field lookup of a value in the outermost object. Pure functions; never throw.
#pragma once

#include <string>
#include <vector>

namespace pw {

// Keys of the first object in the text, in order of appearance.
std::vector<std::string> JsonObjectKeys(const std::string& text);
// Decoded string value of `key`, or empty.
std::string JsonStringField(const std::string& text, const std::string& key);
// True when the key's value is the literal true.
bool JsonBoolField(const std::string& text, const std::string& key);

// Value of `key` among the outermost object's members (first occurrence wins): a string comes
// back decoded (empty when it holds an escape other than \" \\ \/ \b \f \n \r \t), any other
// value as its raw JSON text; a missing key or a text that cannot be walked gives empty.
std::string JsonValueLookup(const std::string& text, const std::string& key);

}  // namespace pw
