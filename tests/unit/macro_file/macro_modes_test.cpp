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

// What --validate-macro says beside its verdict line, and the two modes reading pipes as the
// shell hands them over (/dev/stdin from a pipe, bash's <(...)), by the rules of a file.
TEST(MacroModes, ValidateSaysWhatItLeftOutAndBothModesReadPipes) {
  pw::test::TempDir dir;
  const std::string garbled = dir.path() + "/garbled.txt";
  pw::test::WriteFile(garbled, "Name\n0,1,2,3,0,0,0,0\ngarbled line\n0,2,2,3,0,0,0,0\n");
  const std::string noName = dir.path() + "/noname.txt";
  pw::test::WriteFile(noName, "\n0,1,2,3,0,0,0,0\n");
  const std::string err = dir.path() + "/err.txt";
  const std::string program = PW_EXECUTABLE;
  struct Case {
    std::string shell;  // run by bash; $P is the program, $E the file for standard error
    int code;
    std::string out, err;
  } cases[] = {
      {"\"$P\" --validate-macro=" + garbled, 0, "OK 2 events\n",
       "1 line could not be read (line 3) and was left out.\n"},
      {"cat " + garbled + " | \"$P\" --validate-macro=/dev/stdin", 0, "OK 2 events\n",
       "1 line could not be read (line 3) and was left out.\n"},
      {"\"$P\" --validate-macro=<(cat " + garbled + ")", 0, "OK 2 events\n",
       "1 line could not be read (line 3) and was left out.\n"},
      {"cat " + noName + " | \"$P\" --validate-macro=/dev/stdin", 1,
       "REJECT That macro file is missing its profile name.\n", ""},
      {"cat " + kFixtures + "run_notepad.txt | \"$P\" --scan-macro=/dev/stdin", 0,
       R"({"level":"danger","matches":[{"id":"start-launch","severity":"DANGER","atSec":1},)"
       R"({"id":"run-command","severity":"DANGER","atSec":1.25}]})"
       "\n",
       ""},
      {"\"$P\" --scan-macro=<(cat " + kFixtures + "clicks_only.txt)", 0,
       "{\"level\":\"none\",\"matches\":[]}\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    std::string out;
    const int code = pw::test::RunCapture(
        {"/bin/bash", "-c", "P=\"$0\"; E=\"$1\"; " + c.shell + " 2>\"$E\"", program, err}, &out, {},
        20000);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(pw::test::ReadFile(err), c.err);
  }
}

}  // namespace
