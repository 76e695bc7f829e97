// How the update flow reaches the main page and the program's shutdown work.
#pragma once

#include "engine/engine_state.h"
#include "platform/window.h"
#include "updater/updater.h"

namespace pw {

// The page as the update flow sees it. Without a view (the start-up check, which runs before
// the window exists) only posting works: through PostScriptToPage, which skips the post until
// the page is connected.
UpdatePage MakeUpdatePage(EngineState& s, platform::WebView* view);

}  // namespace pw
