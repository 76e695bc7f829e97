// The application settings loader on any appsettings.txt. What it keeps must write out to a
// file that reads back to the same settings.
#include <cstdlib>

#include "fuzz_support.h"
#include "persistence/app_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = pw::fuzz::ScratchPath("appsettings");
  if (!pw::fuzz::WriteWhole(path, pw::fuzz::Text(data, size))) return 0;

  pw::EngineState s;
  pw::AppSettings a;
  pw::LoadAppSettings(a, s, path);
  const std::string written = pw::BuildAppSettingsText(a, s);
  const std::string json = pw::AppSettingsJson(a, s);
  PW_FUZZ_CHECK(!json.empty() && json.front() == '{' && json.back() == '}');
  for (const std::string& name : a.panelOrder) PW_FUZZ_CHECK(pw::IsPanelName(name));
  for (const std::string& name : a.minimizedPanels) PW_FUZZ_CHECK(pw::IsPanelName(name));

  pw::EngineState s2;
  pw::AppSettings b;
  pw::ApplyAppSettingsText(b, s2, written);
  PW_FUZZ_CHECK(pw::BuildAppSettingsText(b, s2) == written);
  PW_FUZZ_CHECK(pw::AppSettingsJson(b, s2) == json);
  return 0;
}
