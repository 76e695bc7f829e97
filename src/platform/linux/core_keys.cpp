#include <atomic>

#include "platform/keys.h"

namespace pw::platform {
namespace {

// The one source of layout names, installed by the desktop backend.
std::atomic<KeyNameSource> keyNameSource{nullptr};

}  // namespace

void SetKeyNameSource(KeyNameSource source) { keyNameSource.store(source); }

std::string KeyDisplayName(std::uint32_t code) {
  switch (code) {
    case 192: return "`";
    case 1: return "Left Mouse";
    case 2: return "Right Mouse";
    case 4: return "Middle Mouse";
    case 5: return "Mouse 4 (Side)";
    case 6: return "Mouse 5 (Side)";
    default: break;
  }
  std::string name;
  if (KeyNameSource source = keyNameSource.load()) name = source(code);
  if (name.empty()) name = "Key[" + std::to_string(code) + "]";
  return name;
}

}  // namespace pw::platform
