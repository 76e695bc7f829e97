#include "shell/command_line.h"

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

}  // namespace pw
