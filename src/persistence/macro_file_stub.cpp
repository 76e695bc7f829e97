#include "persistence/macro_file.h"

namespace pw {
std::string ReadMacroFile(const std::string&, Profile&) { return "not implemented"; }
}  // namespace pw
