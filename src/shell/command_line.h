// The command-line grammar: which mode runs, with which value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pw {

enum class CommandLineMode { None, SelfTest, Theme, Macro, Scan };

// What a command line asks for before any mode: the help text, the version, or nothing. A
// mode option written without its "=" (as in "--validate-macro FILE") is a usage error; the
// option is named in `usageOption`.
enum class CommandLineRequest { None, Help, Version, UsageError };

// Control of a running instance: --toggle=TOOL, --stop, --status.
enum class ControlRequest { None, Toggle, Stop, Status };

struct CommandLine {
  CommandLineMode mode = CommandLineMode::None;
  std::string modeValue;                          // the selected mode's path
  std::optional<std::string> manifestOverride;    // from --update-manifest=
  bool child = false;                             // panel mode ("--child" in the tail, no mode)
  std::string childLaunchText;                    // the tail after "--child "
  ControlRequest control = ControlRequest::None;  // only when no mode is selected
  std::string controlTool;                        // the value of --toggle=
  CommandLineRequest request = CommandLineRequest::None;
  std::string usageOption;  // the option of a usage error
  // For an argument that begins with "--" and names no option: the closest option, as --help
  // writes it ("--version", "--validate-macro=FILE"); empty for a value written without "=".
  std::string usageSuggestion;
};

// `args` are the arguments after the program name. Each is matched against the option
// prefixes in order (case-sensitive); a later repeat of an option replaces the earlier value.
// Mode priority: self-test, theme, macro, scan. Without a mode, the last of --toggle=,
// --stop and --status (exact words, the first by prefix) asks a running instance; otherwise
// panel mode is found in the tail, the arguments joined by single blanks. An argument that is
// exactly "--help" or "--version", or exactly an option's name without "=", sets `request`;
// so does an argument that begins with "--" and names no option (a usage error naming the
// closest option; other unknown arguments are ignored, and nothing from "--child" on is looked
// at). The first usage error is kept; it outranks the other two, help outranks the version.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text --help prints: the modes, their output and exit codes.
std::string UsageText();

}  // namespace pw
