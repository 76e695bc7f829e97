// The size of the compositor's first output, in the logical pixels that pointer positions use.
#pragma once

#include "platform/input.h"

namespace pw::platform::wayland {

// 0 by 0 when there is no compositor to ask or it has no output.
ScreenSize QueryOutputSize();

}  // namespace pw::platform::wayland
