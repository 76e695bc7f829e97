#include "shell/command_line.h"

#include <string_view>

namespace pw {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  struct Option {
    const char* prefix;
    std::optional<std::string> value;
  };
  Option options[] = {
      {"--selftest-update=", {}}, {"--update-manifest=", {}}, {"--validate-theme=", {}},
      {"--validate-macro=", {}},  {"--scan-macro=", {}},
  };
  for (const std::string& arg : args) {
    for (Option& o : options) {
      std::string_view prefix(o.prefix);
      if (arg.compare(0, prefix.size(), prefix) == 0) {
        o.value = arg.substr(prefix.size());
        break;
      }
    }
  }

  CommandLine cl;
  for (const std::string& arg : args) {
    // The options that take a value, written without their "=".
    static constexpr std::string_view kValueOptions[] = {
        "--selftest-update", "--update-manifest", "--validate-theme",
        "--validate-macro",  "--scan-macro",      "--toggle",
    };
    if (cl.request != CommandLineRequest::UsageError) {
      for (std::string_view name : kValueOptions) {
        if (arg == name) {
          cl.request = CommandLineRequest::UsageError;
          cl.usageOption = arg;
        }
      }
    }
    if (arg == "--help" && cl.request != CommandLineRequest::UsageError) {
      cl.request = CommandLineRequest::Help;
    } else if (arg == "--version" && cl.request == CommandLineRequest::None) {
      cl.request = CommandLineRequest::Version;
    }
  }
  cl.manifestOverride = options[1].value;
  const std::pair<int, CommandLineMode> byPriority[] = {
      {0, CommandLineMode::SelfTest},
      {2, CommandLineMode::Theme},
      {3, CommandLineMode::Macro},
      {4, CommandLineMode::Scan},
  };
  for (auto [index, mode] : byPriority) {
    if (options[index].value) {
      cl.mode = mode;
      cl.modeValue = *options[index].value;
      return cl;
    }
  }

  for (const std::string& arg : args) {
    static constexpr std::string_view kToggle = "--toggle=";
    if (arg.compare(0, kToggle.size(), kToggle) == 0) {
      cl.control = ControlRequest::Toggle;
      cl.controlTool = arg.substr(kToggle.size());
    } else if (arg == "--stop") {
      cl.control = ControlRequest::Stop;
    } else if (arg == "--status") {
      cl.control = ControlRequest::Status;
    }
  }
  if (cl.control != ControlRequest::None) return cl;

  std::string tail;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) tail.push_back(' ');
    tail += args[i];
  }
  if (auto at = tail.find("--child"); at != std::string::npos) {
    cl.child = true;
    static constexpr std::string_view kChildWithBlank = "--child ";
    if (tail.compare(at, kChildWithBlank.size(), kChildWithBlank) == 0) {
      cl.childLaunchText = tail.substr(at + kChildWithBlank.size());
    }
  }
  return cl;
}

std::string UsageText() {
  return "Usage: pulsewright [OPTION]\n"
         "With no option, opens the main window (one instance per user).\n"
         "\n"
         "  --validate-macro=FILE     check a macro file: \"OK <n> events\" (exit 0) or\n"
         "                            \"REJECT <reason>\" (exit 1)\n"
         "  --scan-macro=FILE         safety report of a macro file as one JSON line (exit 0),\n"
         "                            or \"REJECT <reason>\" (exit 1)\n"
         "  --validate-theme=FILE     check a theme file: \"OK skin <n> pieces[ +font]\" or\n"
         "                            \"OK colours\" (exit 0), or \"REJECT <reason>\" (exit 1)\n"
         "  --selftest-update=FILE    run the update self-test on a vector file (exit 0 when\n"
         "                            every test passes, 1 otherwise)\n"
         "  --update-manifest=SOURCE  open the main window; its update check reads SOURCE\n"
         "                            (a file or an https address)\n"
         "  --toggle=TOOL             start or stop a tool of the running instance: auto,\n"
         "                            keyspam, record or play (exit 1 when none answers)\n"
         "  --stop                    stop every tool of the running instance\n"
         "  --status                  print the running instance's status as JSON\n"
         "  --help                    print this text and exit\n"
         "  --version                 print the version and exit\n"
         "\n"
         "Each option takes its value after \"=\" in the same argument. When several modes are\n"
         "given, the first of self-test, theme, macro, scan runs. A usage error exits with 2.\n";
}

}  // namespace pw
