#include "panels/panels.h"

namespace pw {
int RunPanelProcess(const std::string&) { return 0; }
void PipeServerThread(EngineState& s) {
  while (s.running.load()) platform::WaitAny(*s.quitEvent, *s.quitEvent, -1);
}
}  // namespace pw
