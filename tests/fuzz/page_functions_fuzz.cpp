// The page functions, called the way the page host calls them: the page's JSON argument array
// flattened by StripJsonArray, on the UI thread, one call after another on one EngineState.
// Input: one call per line, the first byte picking the function, the rest its argument text.
// After every call the profile table must still be one the program can work with.
#include <cstdlib>
#include <functional>

#include "bridge/json_text.h"
#include "fuzz_support.h"
#include "persistence/app_settings.h"
#include "persistence/page_functions.h"
#include "persistence/persistence.h"

namespace {

using PageFn = std::function<std::string(pw::EngineState&, const std::string&)>;

const std::vector<PageFn>& Functions() {
  static const std::vector<PageFn> table = {
      [](pw::EngineState& s, const std::string&) { return pw::GetAppSettingsJson(s); },
      [](pw::EngineState& s, const std::string& a) {
        return pw::SetAppSetting(s, a, [](bool) {});
      },
      pw::SetPanelOrder,
      pw::MarkWarningSeen,
      [](pw::EngineState& s, const std::string&) { return pw::GetProfilesJson(s); },
      pw::AddProfile,
      [](pw::EngineState& s, const std::string& a) { return pw::DeleteProfile(s, a); },
      pw::SwitchProfile,
      [](pw::EngineState& s, const std::string& a) { return pw::ClearProfile(s, a); },
  };
  return table;
}

bool IsJsonObject(const std::string& reply) {
  return reply.size() >= 2 && reply.front() == '{' && reply.back() == '}';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Page functions save the settings file and may write the launch-at-login entry: keep both in
  // a folder of this run.
  static std::string dir = pw::fuzz::ScratchPath("pages");
  std::system(("mkdir -p " + dir + "/data " + dir + "/config").c_str());
  setenv("LOCALAPPDATA", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pw::appSettings = pw::AppSettings{};
  pw::EngineState s;
  pw::EnsureDefaultProfile(s);
  std::string_view rest = pw::fuzz::Text(data, size);
  for (int calls = 0; !rest.empty() && calls < 64; ++calls) {
    std::string_view line = pw::fuzz::TakeLine(rest);
    if (line.empty()) continue;
    const auto& table = Functions();
    const PageFn& fn = table[static_cast<unsigned char>(line[0]) % table.size()];
    const std::string reply = fn(s, pw::StripJsonArray(line.substr(1)));
    PW_FUZZ_CHECK(reply.empty() || IsJsonObject(reply));

    std::lock_guard lock(s.profilesMutex);
    PW_FUZZ_CHECK(!s.profiles.empty() && s.profiles.size() <= pw::kMaxProfiles);
    const std::int32_t current = s.currentProfile.load();
    PW_FUZZ_CHECK(current >= 0 && static_cast<std::size_t>(current) < s.profiles.size());
    for (const pw::Profile& p : s.profiles) {
      for (unsigned char c : p.name) PW_FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    }
  }
  return 0;
}
