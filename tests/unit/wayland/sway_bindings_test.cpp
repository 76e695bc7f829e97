// The user's own sway bindings that the program's hotkeys must leave alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wayland/protocol_mode.h"

namespace pw::platform::wayland {
namespace {

std::vector<std::string> Keys(const std::string& config) {
  std::vector<std::string> out;
  for (const UserKeyBinding& b : UnmodifiedBindingsOf(config)) {
    out.push_back((b.byCode ? "code " : "sym ") + b.key + (b.release ? " release" : ""));
  }
  return out;
}

TEST(SwayUserBindings, TheDefaultModesUnmodifiedKeysOnly) {
  struct Case {
    const char* what;
    const char* config;
    std::vector<std::string> keys;
  } cases[] = {
      {"by name and by code", "bindsym F9 exec foo\nbindcode 72 exec bar\n", {"sym F9", "code 72"}},
      {"flags before the key",
       "bindsym --release --no-repeat F6 exec x\nbindcode --locked 76 y\n",
       {"sym F6 release", "code 76"}},
      {"with modifiers: not a single key",
       "set $mod Mod4\nbindsym $mod+F6 exec x\n"
       "bindsym Ctrl+F7 y\nbindcode Mod1+72 z\n",
       {}},
      {"inside a mode or a bar: not the default mode's",
       "mode \"resize\" {\n  bindsym F6 resize shrink\n}\nbar {\n  bindsym button4 nop\n}\n"
       "bindsym F8 exec after\n",
       {"sym F8"}},
      {"comments, blank lines and continued lines",
       "# bindsym F6 exec x\n\n  bindsym \\\nF10 exec y\n",
       {"sym F10"}},
      {"a quoted command with a plus", "bindsym F7 exec \"a+b\"\n", {"sym F7"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Keys(c.config), c.keys);
  }
}

}  // namespace
}  // namespace pw::platform::wayland
