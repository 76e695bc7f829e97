// Fast starts: the first start of a periodic tool at an interval under 10 ms in a profile waits
// for the user's yes, whichever way it was asked for (page, hotkey, panel, tray, command line,
// a recorded tool toggle). The engine only holds the start back and says so; the shell brings
// the window forward and the page asks, then records the answer and starts the tool again.
#include "engine/engine.h"
#include "engine/handlers.h"
#include "engine/tools.h"

namespace pw {
namespace {

std::int64_t IntervalNs(const EngineState& s, FastTool tool) {
  return tool == FastTool::Auto
             ? detail::ToolIntervalNs(s.autoHours.load(), s.autoMinutes.load(),
                                      s.autoSeconds.load(), s.autoMillis.load())
             : detail::ToolIntervalNs(s.keySpamHours.load(), s.keySpamMinutes.load(),
                                      s.keySpamSeconds.load(), s.keySpamMillis.load());
}

}  // namespace

std::string FastStartWarningId(FastTool tool, std::string_view profile) {
  std::string id = tool == FastTool::Auto ? "fast-click:" : "fast-keys:";
  for (char c : profile) {
    // The page's argument cleaning drops these and the settings file splits its list at ",":
    // an id holding them could never be found again.
    if (c == '[' || c == ']' || c == '"' || c == ',' || c == '\r' || c == '\n') continue;
    id.push_back(c);
  }
  return id;
}

bool FastStartWaits(EngineState& s, FastTool tool) {
  if (!s.askFastStarts.load()) return false;
  const std::int64_t interval = IntervalNs(s, tool);
  if (interval >= kFastIntervalNs) return false;
  FastStartAsk ask;
  {
    MutexLock lock(s.profilesMutex);
    const std::int32_t current = s.currentProfile.load();
    const std::string name = current >= 0 && static_cast<std::size_t>(current) < s.profiles.size()
                                 ? s.profiles[static_cast<std::size_t>(current)].name
                                 : std::string();
    ask.warningId = FastStartWarningId(tool, name);
    if (s.confirmedFastStarts.count(ask.warningId)) return false;
  }
  ask.tool = tool == FastTool::Auto ? "auto" : "keyspam";
  ask.intervalMs = interval / 1'000'000;
  if (s.fastStartListener) s.fastStartListener(ask);
  return true;
}

}  // namespace pw
