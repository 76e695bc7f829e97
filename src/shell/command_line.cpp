#include "shell/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pw {
namespace {

// Every option, as --help writes it; the name is what comes before "=".
constexpr std::string_view kOptionForms[] = {
    "--validate-macro=FILE",
    "--scan-macro=FILE",
    "--validate-theme=FILE",
    "--selftest-update=FILE",
    "--update-manifest=SOURCE",
    "--toggle=TOOL",
    "--stop",
    "--status",
    "--help",
    "--version",
};

std::string_view NameOf(std::string_view form) { return form.substr(0, form.find('=')); }

// Whether `arg` is one of the options (a value option only with its "=").
bool NamesAnOption(std::string_view arg) {
  for (std::string_view form : kOptionForms) {
    const std::string_view name = NameOf(form);
    if (name.size() == form.size()
            ? arg == name
            : arg.substr(0, name.size() + 1) == form.substr(0, name.size() + 1))
      return true;
  }
  return false;
}

// Edits (insertions, deletions, substitutions and swaps of two neighbours) between the two
// texts, letters compared without case: "--Version" and "--verison" are both near --version.
std::size_t Distance(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string ClosestOption(std::string_view arg) {
  const std::string_view name = arg.substr(0, arg.find('='));
  std::string_view best = kOptionForms[0];
  std::size_t bestDistance = SIZE_MAX;
  for (std::string_view form : kOptionForms) {
    const std::size_t d = Distance(name, NameOf(form));
    if (d < bestDistance) {
      bestDistance = d;
      best = form;
    }
  }
  // Nothing near it: the list of options is the best answer.
  if (bestDistance > std::max<std::size_t>(2, name.size() / 2)) return "--help";
  return std::string(best);
}

}  // namespace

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
    // A panel's launch text follows "--child"; it holds no options.
    if (arg.find("--child") != std::string::npos) break;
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
    if (cl.request != CommandLineRequest::UsageError && arg.rfind("--", 0) == 0 &&
        !NamesAnOption(arg)) {
      cl.request = CommandLineRequest::UsageError;
      cl.usageOption = arg;
      cl.usageSuggestion = ClosestOption(arg);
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
         "given, the first of self-test, theme, macro, scan runs. An argument that begins with\n"
         "\"--\" and names no option is a usage error; a usage error exits with 2.\n"
         "--validate-macro and --scan-macro also read a pipe (/dev/stdin, <(...)); a macro file\n"
         "may be UTF-8 or UTF-16 with its byte-order mark. --validate-macro says on standard\n"
         "error how many lines it could not read, and where the first one is.\n";
}

}  // namespace pw
