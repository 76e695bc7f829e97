#include "engine/engine.h"

namespace pw {
void SaveToolSettingsToProfile(EngineState&) {}
}  // namespace pw
