#include "theme/json_reader.h"

namespace pw {
std::vector<std::string> JsonObjectKeys(const std::string&) { return {}; }
std::string JsonStringField(const std::string&, const std::string&) { return {}; }
bool JsonBoolField(const std::string&, const std::string&) { return false; }
std::string JsonValueLookup(const std::string&, const std::string&) { return {}; }
}  // namespace pw
