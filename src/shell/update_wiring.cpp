#include "shell/update_wiring.h"

#include "bridge/status_report.h"
#include "panels/panels.h"
#include "persistence/persistence.h"
#include "platform/page_script.h"
#include "text/json_text.h"

namespace pw {

UpdatePage MakeUpdatePage(EngineState& s, platform::WebView* view) {
  UpdatePage page;
  page.post = [](const std::string& script) { PostScriptToPage(script); };
  page.quote = [](const std::string& text) { return JsonQuote(text); };
  if (!view) return page;
  // The view outlives every use: shutdown joins the update task before it releases the window.
  page.answer = [view](const std::string& id, const std::string& message) {
    view->Resolve(id, 0, JsonQuote(message));
  };
  page.dispatch = [view](std::function<void()> fn) { view->Dispatch(std::move(fn)); };
  page.quit = [view] { view->Terminate(); };
  EngineState* state = &s;
  page.beforeLaunch = [state] {
    SaveSession(*state);
    EndPanelProcesses(*state, panelProcesses);
  };
  return page;
}

}  // namespace pw
