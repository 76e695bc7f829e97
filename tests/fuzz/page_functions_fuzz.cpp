// Every page function, bound by the real binding table into a stand-in host and called the way
// the page calls it: the JSON argument array text as the page sends it, on the UI thread, one
// call after another on one EngineState. Input: one call per line, the first byte picking the
// function (in binding order), the rest its argument text. After every call the reply must be
// valid JSON or empty and the profile table one the program can work with; at the end the
// current profile must export to a macro file that imports back unchanged.
//
// Left out: the functions that open a file chooser or a browser (exportMacro, importMacro,
// applyImportedMacro, openLink; none reads an argument) and detachPanel, which starts a process
// (its argument reaches BuildPanelLaunchText, which the panel_launch fuzzer covers).
#include <cstdlib>
#include <map>
#include <set>

#include "bridge/bridge.h"
#include "bridge/macro_exchange.h"
#include "engine/engine.h"
#include "fake_desktop.h"
#include "fuzz_support.h"
#include "json_check.h"
#include "persistence/app_settings.h"
#include "persistence/macro_file.h"
#include "persistence/persistence.h"
#include "platform/window.h"

namespace {

class StandInView : public pw::platform::WebView {
 public:
  std::vector<std::pair<std::string, SyncFn>> bound;
  std::map<std::string, AsyncFn> async;
  std::vector<std::string> resolved;

  void SetTitle(const std::string&) override {}
  std::string Title() const override { return {}; }
  void SetSize(int, int) override {}
  void Bind(const std::string& name, SyncFn fn) override { bound.emplace_back(name, fn); }
  void BindAsync(const std::string& name, AsyncFn fn) override { async[name] = fn; }
  void Resolve(const std::string&, int, const std::string& result) override {
    resolved.push_back(result);
  }
  void Eval(const std::string&) override {}
  void SetHtml(const std::string&) override {}
  void Dispatch(std::function<void()> fn) override { fn(); }
  void Run() override {}
  void Terminate() override {}
  pw::platform::Rect OuterRect() override { return {}; }
  pw::platform::Rect NormalRect() override { return {}; }
  bool IsMaximized() override { return false; }
  void Move(int, int) override {}
  void SetOuterSize(int, int) override {}
  void SetKeepAbove(bool) override {}
  bool KeepAbove() override { return false; }
  void Maximize() override {}
  void Minimize() override {}
  void BringToForeground() override {}
  std::optional<pw::platform::Rect> WorkAreaNearest() override { return std::nullopt; }
  void ApplyWindowIcons() override {}
  void OnGeometrySettled(std::function<void()>) override {}
  void OnDestroy(std::function<void()>) override {}
};

const std::set<std::string> kLeftOut = {"exportMacro", "importMacro", "applyImportedMacro",
                                        "openLink", "detachPanel"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Page functions write the settings, theme and status files and may write the
  // launch-at-login entry: all of it goes to a folder of this run. The desktop is the headless
  // fake: the window helpers find no window and do nothing.
  static std::string dir = pw::fuzz::ScratchPath("pages");
  std::system(("mkdir -p " + dir + "/data " + dir + "/config").c_str());
  setenv("LOCALAPPDATA", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pw::appSettings = pw::AppSettings{};
  pw::EngineState s;
  pw::CreateEngineEvents(s);
  pw::EnsureDefaultProfile(s);
  StandInView view;
  pw::platform::fake::FakeClock clock;
  pw::platform::fake::FakeDesktop desktop(clock);
  pw::BindMainPageFunctions(view, s, desktop, {});
  std::vector<std::pair<std::string, pw::platform::WebView::SyncFn>> table;
  for (auto& [name, fn] : view.bound) {
    if (!kLeftOut.count(name)) table.emplace_back(name, fn);
  }
  PW_FUZZ_CHECK(!table.empty());

  std::string_view rest = pw::fuzz::Text(data, size);
  for (int calls = 0; !rest.empty() && calls < 64; ++calls) {
    std::string_view line = pw::fuzz::TakeLine(rest);
    if (line.empty()) continue;
    const std::string args(line.substr(1));
    const unsigned pick = static_cast<unsigned char>(line[0]);
    std::string reply;
    if (pick == 255) {
      view.async.at("startUpdate")("1", args);
      reply = view.resolved.empty() ? std::string() : view.resolved.back();
    } else {
      reply = table[pick % table.size()].second(args);
    }
    if (!reply.empty() && !pw::fuzz::IsJson(reply)) {
      std::fprintf(stderr, "%s(%s) replied: %s\n", table[pick % table.size()].first.c_str(),
                   args.c_str(), reply.c_str());
      PW_FUZZ_CHECK(pw::fuzz::IsJson(reply));
    }

    pw::MutexLock lock(s.profilesMutex);
    PW_FUZZ_CHECK(!s.profiles.empty() && s.profiles.size() <= pw::kMaxProfiles);
    const std::int32_t current = s.currentProfile.load();
    PW_FUZZ_CHECK(current >= 0 && static_cast<std::size_t>(current) < s.profiles.size());
  }

  // Export, then import the file as importMacro reads it.
  const std::string& path = pw::fuzz::ScratchPath("export");
  PW_FUZZ_CHECK(pw::fuzz::WriteWhole(path, pw::BuildMacroFileText(s)));
  pw::Profile back;
  const std::string error = pw::ReadMacroFile(path, back);
  {
    pw::MutexLock lock(s.profilesMutex);
    const pw::Profile& cur = s.profiles[static_cast<std::size_t>(s.currentProfile.load())];
    PW_FUZZ_CHECK(error.empty() == !cur.name.empty());
    if (error.empty()) {
      PW_FUZZ_CHECK(back.name == cur.name);
      PW_FUZZ_CHECK(back.events == cur.events);
    }
  }
  pw::CloseEngineEvents(s);
  return 0;
}
