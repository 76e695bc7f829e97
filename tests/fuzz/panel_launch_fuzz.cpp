// A panel process's launch text (its command line after "--child"), and the script the panel
// builds from it. A launch text the main process builds must read back field for field, and no
// field may end the injected <script> element early.
#include "fuzz_support.h"
#include "panels/panels.h"

namespace {

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pw::PanelLaunchArgs args = pw::ParsePanelLaunchArgs(pw::fuzz::Text(data, size));
  PW_FUZZ_CHECK(args.x.has_value() == args.y.has_value());

  static const std::size_t closers =
      Count(pw::BuildChildInjection("pulsewright", "panel-ui"), "</script");
  const std::string injection = pw::BuildChildInjection(args.themeKey, args.elementId);
  PW_FUZZ_CHECK(Count(injection, "</script") == closers);
  PW_FUZZ_CHECK(Count(injection, "<!--") == 0);
  (void)pw::InjectIntoPage("<html><body></body></html>", args.themeKey, args.elementId);

  const auto text = pw::BuildPanelLaunchText(args.title, args.elementId, args.x.value_or(0),
                                             args.y.value_or(0), args.themeKey);
  if (text) {
    const pw::PanelLaunchArgs back = pw::ParsePanelLaunchArgs(*text);
    PW_FUZZ_CHECK(back.title == args.title);
    PW_FUZZ_CHECK(back.elementId == args.elementId);
    PW_FUZZ_CHECK(back.x.value_or(0) == args.x.value_or(0));
    PW_FUZZ_CHECK(back.y.value_or(0) == args.y.value_or(0));
    // An empty theme key (never a valid one) travels as a trailing "|" and reads back as the
    // default theme.
    PW_FUZZ_CHECK(back.themeKey == (args.themeKey.empty() ? "pulsewright" : args.themeKey));
  }
  return 0;
}
