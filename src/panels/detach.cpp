// Starting a panel process from the main page.
#include <mutex>

#include "panels/panels.h"
#include "platform/process.h"
#include "platform/system.h"
#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {

std::string DetachPanel(EngineState& s, PanelRegistry& panels, const std::string& cleanedArg) {
  static const std::string kFailed = "{\"ok\":false}";
  const std::vector<std::string> f = SplitOn(cleanedArg, ',');
  if (f.size() < 6 || f[0].empty()) return kFailed;
  const auto x = ParseInt32(f[3]);
  const auto y = ParseInt32(f[4]);
  if (!x || !y) return kFailed;
  const auto launchText = BuildPanelLaunchText(f[1], f[2], *x, *y, f[5]);
  const std::string exe = platform::ExecutablePath();
  if (!launchText || exe.empty()) return kFailed;

  MutexLock lock(s.profilesMutex);
  // One window per panel: a second request while it lives is answered as done.
  if (auto it = panels.find(f[0]); it != panels.end() && it->second && !it->second->HasEnded()) {
    return "{\"ok\":true}";
  }
  // The program's own file, started directly: the launch text is one argument, never parsed
  // by a shell.
  auto child = platform::SpawnChild({exe, "--child", *launchText});
  if (!child) return kFailed;
  panels[f[0]] = std::move(child);
  return "{\"ok\":true}";
}

void EndPanelProcesses(EngineState& s, PanelRegistry& panels) {
  PanelRegistry ending;
  {
    MutexLock lock(s.profilesMutex);
    ending.swap(panels);
  }
  TerminatePanelProcesses(ending);
}

}  // namespace pw
