#include <atomic>

#include "platform/keys.h"

namespace pw::platform {
namespace {

// The one source of layout names, installed by the shell from its desktop.
std::atomic<KeyNames*> keyNameSource{nullptr};

}  // namespace

void SetKeyNameSource(KeyNames* source) { keyNameSource.store(source); }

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
  if (KeyNames* source = keyNameSource.load()) name = source->LayoutName(code);
  if (name.empty()) name = "Key[" + std::to_string(code) + "]";
  return name;
}

}  // namespace pw::platform
