// The --validate-macro= and --scan-macro= modes, run as the real program.
#include <gtest/gtest.h>

#include <string>

#include "xvfb.h"

namespace {

const std::string kFixtures = std::string(PW_SOURCE_DIR) + "/tests/fixtures/macros/";

struct Outcome {
  int code;
  std::string out;
};

Outcome Pulsewright(const std::string& arg) {
  Outcome r;
  r.code = pw::test::RunCapture({PW_EXECUTABLE, arg}, &r.out, {}, 20000);
  return r;
}

TEST(MacroModes, OutputLinesAndExitCodes) {
  pw::test::TempDir dir;
  const std::string empty = dir.path() + "/empty.txt";
  pw::test::WriteFile(empty, "");
  const std::string missing = dir.path() + "/missing.txt";
  const std::string runBox =
      R"({"level":"danger","matches":[{"id":"start-launch","severity":"DANGER","atSec":1},)"
      R"({"id":"run-command","severity":"DANGER","atSec":1.25}]})";
  struct Case {
    std::string arg;
    int code;
    std::string out;
  } cases[] = {
      {"--validate-macro=" + kFixtures + "run_notepad.txt", 0, "OK 18 events\n"},
      {"--validate-macro=" + kFixtures + "clicks_only.txt", 0, "OK 5 events\n"},
      {"--validate-macro=" + empty, 1, "REJECT That macro file is missing its profile name.\n"},
      {"--validate-macro=" + missing, 1, "REJECT Couldn't open that macro file.\n"},
      {"--validate-macro=" + dir.path(), 1, "REJECT Couldn't open that macro file.\n"},
      {"--validate-macro=", 1, "REJECT Couldn't open that macro file.\n"},
      // A scan exits 0 whatever it finds.
      {"--scan-macro=" + kFixtures + "run_notepad.txt", 0, runBox + "\n"},
      {"--scan-macro=" + kFixtures + "clicks_only.txt", 0, "{\"level\":\"none\",\"matches\":[]}\n"},
      // A terminal opened with Ctrl+Alt+T, a command typed slowly and sent with Ctrl+J.
      {"--scan-macro=" + kFixtures + "terminal_ctrl_j.txt", 0,
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":1.1}]})"
       "\n"},
      // Ways around the check that each rated none: Left Ctrl held while Right Ctrl went up;
      // Alt+F4 before the terminal can be there; Alt+F3, a launcher no scenario lists; tool
      // switches, which the reader used to pass over.
      {"--scan-macro=" + kFixtures + "terminal_other_hand.txt", 0,
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":1.1}]})"
       "\n"},
      {"--scan-macro=" + kFixtures + "terminal_closed_early.txt", 0,
       R"({"level":"danger","matches":[{"id":"terminal-command","severity":"DANGER","atSec":1.1}]})"
       "\n"},
      {"--scan-macro=" + kFixtures + "app_finder.txt", 0,
       R"({"level":"danger","matches":[{"id":"shortcut-command","severity":"DANGER","atSec":1.05}]})"
       "\n"},
      {"--scan-macro=" + kFixtures + "tool_switches.txt", 0,
       R"({"level":"caution","matches":[{"id":"starts-key-spammer","severity":"CAUTION","atSec":1.5},)"
       R"({"id":"starts-auto-clicker","severity":"CAUTION","atSec":6.25}]})"
       "\n"},
      {"--scan-macro=" + empty, 1, "REJECT That macro file is missing its profile name.\n"},
      {"--scan-macro=" + missing, 1, "REJECT Couldn't open that macro file.\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = Pulsewright(c.arg);
    EXPECT_EQ(r.code, c.code) << c.arg;
    EXPECT_EQ(r.out, c.out) << c.arg;
  }
}

}  // namespace
