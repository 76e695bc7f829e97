// Every text file the program reads, written once plain and once with a UTF-8 byte-order mark
// in front (as some editors save): both must read alike, and read as meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bridge/macro_exchange.h"
#include "build_config.h"
#include "persistence/app_settings.h"
#include "persistence/macro_file.h"
#include "persistence/session.h"
#include "platform/posix/desktop_entry.h"
#include "shell/theme_store.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace pw {
namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kFixtures = std::string(PW_SOURCE_DIR) + "/tests/fixtures/";

struct Reader {
  const char* file;
  std::function<std::string()> content;
  // Reads the file at `path` and sums up what it took from it.
  std::function<std::string(const std::string& path)> read;
  std::string expected;
};

std::vector<Reader> Readers(const test::TestSigner& signer) {
  return {
      {"session.dat",
       [] {
         return std::string(
             "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117\r\n"
             "CURRENT:1\r\nPROFILE:Default Tracking Profile\r\nPROFILE:Work\r\n"
             "3,0.5,0,0,0,65,1,0\r\n");
       },
       [](const std::string& path) {
         EngineState s;
         if (!LoadSessionFrom(s, path)) return std::string("not loaded");
         return std::to_string(s.profiles.size()) + " profiles, current " +
                s.profiles[static_cast<std::size_t>(s.currentProfile.load())].name + ", hkRec " +
                std::to_string(s.hkRec.load());
       },
       "2 profiles, current Work, hkRec 65"},
      {"appsettings.txt", [] { return std::string("alwaysOnTop=1\r\nwindowX=77\r\n"); },
       [](const std::string& path) {
         AppSettings a;
         EngineState s;
         LoadAppSettings(a, s, path);
         return std::string(a.alwaysOnTop ? "on top" : "not on top") + ", x " +
                std::to_string(a.windowX);
       },
       "on top, x 77"},
      {"macro.txt",
       [] { return std::string("Greeting\n3,0.5,0,0,0,72,1,0\n3,0.6,0,0,0,72,0,0\n"); },
       [](const std::string& path) {
         Profile p;
         const std::string error = ReadMacroFile(path, p, "");
         return error.empty() ? p.name + ": " + std::to_string(p.events.size()) + " events" : error;
       },
       "Greeting: 2 events"},
      {"theme.json", [] { return test::ReadFile(kFixtures + "themes/colours.json"); },
       [](const std::string& path) {
         ThemeInfo info;
         std::string error;
         return ValidateThemeFile(path, info, &error) ? "accepted " + info.name : error;
       },
       "accepted "},
      {"vectors.jsonl",
       [&signer] {
         const test::SignedManifest m = test::MakeSignedManifest(
             signer, "1.0.2", "https://" + std::string(build::kWebHost) + "/download/a.exe");
         return "{\"line\":\"key\",\"hex\":\"" + test::TestPublicKeyHex() + "\"}\n" +
                "{\"line\":\"case\",\"name\":\"newer\",\"expect\":true,\"expectedTier\":\"" +
                std::string(build::kTier) + "\",\"ownVersion\":\"1.0.1\",\"tier\":\"" + m.tier +
                "\",\"version\":\"" + m.version + "\",\"url\":\"" + m.url + "\",\"sha256\":\"" +
                m.sha256 + "\",\"sig\":\"" + m.sig + "\"}\n";
       },
       [](const std::string& path) {
         std::string report;
         return std::string(RunUpdateSelfTest(path, report) ? "pass" : "fail:\n" + report);
       },
       "pass"},
      {"manifest.json",
       [&signer] {
         return test::MakeSignedManifest(
                    signer, "1.0.2", "https://" + std::string(build::kWebHost) + "/download/a.exe")
             .text;
       },
       [](const std::string& path) {
         manifestOverride = path;
         const UpdateCheckResult r = CheckForUpdate();
         manifestOverride.clear();
         return r.available ? "offers " + r.info.version : std::string("offers nothing");
       },
       "offers 1.0.2"},
      {"Pulsewright.desktop",
       [] { return std::string("[Desktop Entry]\nType=Application\nPath=/opt/pulsewright\n"); },
       [](const std::string& path) {
         return platform::posix::ReadDesktopEntryRecord(path, "").location;
       },
       "/opt/pulsewright"},
      {"Pulsewright/theme.txt", [] { return std::string("midnight\r\n"); },
       [](const std::string&) { return GetTheme(); }, "\"midnight\""},
  };
}

TEST(TextFiles, ReadTheSameWithALeadingByteOrderMark) {
  test::TestSigner signer;
  ASSERT_TRUE(signer.ok());
  for (const Reader& r : Readers(signer)) {
    for (const bool withBom : {false, true}) {
      test::TempDir dir;
      // GetTheme looks in the data folder.
      setenv("LOCALAPPDATA", dir.path().c_str(), 1);
      std::filesystem::create_directories(dir.path() + "/Pulsewright");
      const std::string path = dir.path() + "/" + r.file;
      test::WriteFile(path, (withBom ? kBom : "") + r.content());
      std::string got = r.read(path);
      // The theme's own name comes from the fixture; only its acceptance matters here.
      if (got.rfind("accepted ", 0) == 0) got = "accepted ";
      EXPECT_EQ(got, r.expected) << r.file << (withBom ? " with" : " without") << " a mark";
    }
  }
  unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace pw
