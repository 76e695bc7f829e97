// The command-line grammar: which mode runs, with which value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pw {

enum class CommandLineMode { None, SelfTest, Theme, Macro, Scan };

// Control of a running instance: --toggle=TOOL, --stop, --status.
enum class ControlRequest { None, Toggle, Stop, Status };

struct CommandLine {
  CommandLineMode mode = CommandLineMode::None;
  std::string modeValue;                       // the selected mode's path
  std::optional<std::string> manifestOverride; // from --update-manifest=
  bool child = false;                          // panel mode ("--child" in the tail, no mode)
  std::string childLaunchText;                 // the tail after "--child "
  ControlRequest control = ControlRequest::None; // only when no mode is selected
  std::string controlTool;                     // the value of --toggle=
};

// `args` are the arguments after the program name. Each is matched against the option
// prefixes in order (case-sensitive); a later repeat of an option replaces the earlier value.
// Mode priority: self-test, theme, macro, scan. Without a mode, the last of --toggle=,
// --stop and --status (exact words, the first by prefix) asks a running instance; otherwise
// panel mode is found in the tail, the arguments joined by single blanks.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace pw
