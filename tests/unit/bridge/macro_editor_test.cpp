#include "bridge/macro_editor.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(MacroEditorPage, ReadsAPageAndEditsByOperation) {
  EngineState s;
  UnifiedEvent key{EventKind::Key, 0.25};
  key.vk = 65;
  key.down = 1;
  s.profiles = {Profile{"p", "", {{EventKind::MouseMove, 0.125, 10, -20}, key}}};
  MacroHistory h;
  EXPECT_EQ(GetMacroEvents(s, h, "0,10"),
            "{\"count\":2,\"duration\":0.25,\"canUndo\":false,\"canRedo\":false,\"busy\":\"\","
            "\"offset\":0,\"rows\":[[0,0.125,10,-20,0,0,0,0],[3,0.25,0,0,0,65,1,0]]}");
  EXPECT_EQ(EditMacro(s, h, "delay,1,1.5"),
            "{\"ok\":true,\"count\":2,\"duration\":1.625,\"canUndo\":true,\"canRedo\":false,"
            "\"busy\":\"\"}");
  EXPECT_EQ(
      EditMacro(s, h, "insert,2,4,2,0,0,0,0,0,-120"),
      "{\"ok\":true,\"count\":3,\"duration\":2,\"canUndo\":true,\"canRedo\":false,\"busy\":\"\"}");
  EXPECT_EQ(s.profiles[0].events[2].wheelDelta, -120);
  EXPECT_EQ(EditMacro(s, h, "undo"),
            "{\"ok\":true,\"count\":2,\"duration\":1.625,\"canUndo\":true,\"canRedo\":true,"
            "\"busy\":\"\"}");
}

TEST(MacroEditorPage, UnreadableOperationsChangeNothing) {
  for (const char* arg : {"", "delete", "delete,1", "delete,a,2", "delete,-1,2", "scale,0,2",
                          "insert,0,3,0.5,0,0,0,65,1", "insert,0,9,0.5,0,0,0,0,0,0", "explode,1",
                          "delay,0,abc", "delay,0,inf", "undo,1"}) {
    EngineState s;
    s.profiles = {
        Profile{"p", "", {{EventKind::MouseMove, 0.5, 1, 2}, {EventKind::MouseMove, 1.0, 3, 4}}}};
    MacroHistory h;
    const std::string reply = EditMacro(s, h, arg);
    EXPECT_EQ(reply.rfind("{\"ok\":false,\"error\":", 0), 0u) << arg << " -> " << reply;
    EXPECT_EQ(s.profiles[0].events.size(), 2u) << arg;
    EXPECT_EQ(s.profiles[0].events[0].time, 0.5) << arg;
  }
}

}  // namespace
}  // namespace pw
