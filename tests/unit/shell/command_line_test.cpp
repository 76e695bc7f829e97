#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using Args = std::vector<std::string>;

TEST(ParseCommandLine, ModeChoice) {
  struct Case {
    Args args;
    CommandLineMode mode;
    std::string value;
  } cases[] = {
      {{}, CommandLineMode::None, ""},
      {{"--validate-theme=t.json", "--scan-macro=m.txt"}, CommandLineMode::Theme, "t.json"},
      {{"--scan-macro=m.txt", "--selftest-update=v.txt"}, CommandLineMode::SelfTest, "v.txt"},
      {{"--scan-macro=m", "--validate-macro=n"}, CommandLineMode::Macro, "n"},
      {{"--validate-macro=a", "--validate-macro=b"}, CommandLineMode::Macro, "b"},
      {{"--Validate-Theme=t.json"}, CommandLineMode::None, ""},
      {{"--validate-theme="}, CommandLineMode::Theme, ""},
      {{"--update-manifest=m.json"}, CommandLineMode::None, ""},
      {{"x--scan-macro=m"}, CommandLineMode::None, ""},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.mode, c.mode) << testing::PrintToString(c.args);
    EXPECT_EQ(cl.modeValue, c.value) << testing::PrintToString(c.args);
  }
}

TEST(ParseCommandLine, ManifestOverrideAloneStartsInteractive) {
  CommandLine cl = ParseCommandLine({"--update-manifest=https://h/u.json"});
  EXPECT_EQ(cl.mode, CommandLineMode::None);
  EXPECT_FALSE(cl.child);
  ASSERT_TRUE(cl.manifestOverride);
  EXPECT_EQ(*cl.manifestOverride, "https://h/u.json");
  EXPECT_FALSE(ParseCommandLine({}).manifestOverride);
}

TEST(ParseCommandLine, ChildOnlyWithoutMode) {
  CommandLine panel = ParseCommandLine({"--child", "panel-spammer|Auto", "Clicker|100|200"});
  EXPECT_TRUE(panel.child);
  EXPECT_EQ(panel.childLaunchText, "panel-spammer|Auto Clicker|100|200");

  CommandLine scan = ParseCommandLine({"--child", "x", "--scan-macro=m"});
  EXPECT_FALSE(scan.child);
  EXPECT_EQ(scan.mode, CommandLineMode::Scan);

  // "--child" anywhere in the tail counts; with nothing after it the launch text is empty.
  CommandLine bare = ParseCommandLine({"a--childb"});
  EXPECT_TRUE(bare.child);
  EXPECT_EQ(bare.childLaunchText, "");
}

TEST(ParseCommandLine, HelpVersionAndBareModeOptions) {
  struct Case {
    Args args;
    CommandLineRequest request;
    std::string option;
  } cases[] = {
      {{"--help"}, CommandLineRequest::Help, ""},
      {{"--version"}, CommandLineRequest::Version, ""},
      {{"--version", "--help"}, CommandLineRequest::Help, ""},
      {{"--validate-macro", "m.txt"}, CommandLineRequest::UsageError, "--validate-macro"},
      {{"--help", "--scan-macro"}, CommandLineRequest::UsageError, "--scan-macro"},
      {{"--update-manifest"}, CommandLineRequest::UsageError, "--update-manifest"},
      {{"--validate-macro=m.txt"}, CommandLineRequest::None, ""},
      {{"-h", "help", "x--help"}, CommandLineRequest::None, ""},
      {{"--child", "Auto|panel-spammer|--help"}, CommandLineRequest::None, ""},
      {{"--toggle", "auto"}, CommandLineRequest::UsageError, "--toggle"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.request, c.request) << testing::PrintToString(c.args);
    EXPECT_EQ(cl.usageOption, c.option) << testing::PrintToString(c.args);
  }
}

// An argument that begins with "--" and names no option is a usage error naming the closest
// option; the first one counts, and it outranks help, the version and the modes.
TEST(ParseCommandLine, UnknownDoubleDashOptionsNameTheClosestOption) {
  struct Case {
    Args args;
    std::string option, suggestion;
  } cases[] = {
      {{"--verison"}, "--verison", "--version"},
      {{"--Version"}, "--Version", "--version"},
      {{"--Help", "--helpx"}, "--Help", "--help"},
      {{"--stop=now"}, "--stop=now", "--stop"},
      {{"--statsu"}, "--statsu", "--status"},
      {{"--validate-macros=m.txt"}, "--validate-macros=m.txt", "--validate-macro=FILE"},
      {{"--Validate-Theme=t.json"}, "--Validate-Theme=t.json", "--validate-theme=FILE"},
      {{"--togle=auto"}, "--togle=auto", "--toggle=TOOL"},
      {{"--help", "--bogus", "--verison"}, "--bogus", "--help"},
      {{"--validate-macro=m.txt", "--scann-macro=m"}, "--scann-macro=m", "--scan-macro=FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.request, CommandLineRequest::UsageError);
    EXPECT_EQ(cl.usageOption, c.option);
    EXPECT_EQ(cl.usageSuggestion, c.suggestion);
  }
  // Known options, arguments without "--", and a panel's launch text are no usage errors.
  for (const Args& args : std::vector<Args>{{"--toggle=auto"},
                                            {"--stop", "stray", "-v"},
                                            {"--update-manifest=m.json", "--status"},
                                            {"--child", "panel-spammer|--odd name|1|2"}}) {
    EXPECT_NE(ParseCommandLine(args).request, CommandLineRequest::UsageError)
        << testing::PrintToString(args);
  }
}

TEST(ParseCommandLine, ControlOfARunningInstance) {
  const struct {
    std::vector<std::string> args;
    ControlRequest control;
    const char* tool;
    CommandLineMode mode;
  } cases[] = {
      {{"--toggle=auto"}, ControlRequest::Toggle, "auto", CommandLineMode::None},
      {{"--toggle="}, ControlRequest::Toggle, "", CommandLineMode::None},
      {{"--stop"}, ControlRequest::Stop, "", CommandLineMode::None},
      {{"--status"}, ControlRequest::Status, "", CommandLineMode::None},
      {{"--toggle=play", "--status"}, ControlRequest::Status, "play", CommandLineMode::None},
      {{"--status", "--toggle=record"}, ControlRequest::Toggle, "record", CommandLineMode::None},
      {{"--stopped"}, ControlRequest::None, "", CommandLineMode::None},
      {{"--Status"}, ControlRequest::None, "", CommandLineMode::None},
      // A mode wins.
      {{"--status", "--scan-macro=m"}, ControlRequest::None, "", CommandLineMode::Scan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.control, c.control);
    if (c.control != ControlRequest::None) {
      EXPECT_EQ(cl.controlTool, c.tool);
    }
    EXPECT_EQ(cl.mode, c.mode);
    EXPECT_FALSE(cl.child);
  }
  // Panel mode is not taken from a control request's arguments.
  EXPECT_FALSE(ParseCommandLine({"--status", "--child", "x"}).child);
}

}  // namespace
}  // namespace pw
