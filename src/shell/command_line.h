// The command-line grammar: which mode runs, with which value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pw {

enum class CommandLineMode { None, SelfTest, Theme, Macro, Scan };

struct CommandLine {
  CommandLineMode mode = CommandLineMode::None;
  std::string modeValue;                       // the selected mode's path
  std::optional<std::string> manifestOverride; // from --update-manifest=
  bool child = false;                          // panel mode ("--child" in the tail, no mode)
  std::string childLaunchText;                 // the tail after "--child "
};

// `args` are the arguments after the program name. Each is matched against the option
// prefixes in order (case-sensitive); a later repeat of an option replaces the earlier value.
// Mode priority: self-test, theme, macro, scan. Panel mode is found in the tail, the arguments
// joined by single blanks, only when no mode is selected.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace pw
