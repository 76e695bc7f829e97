// An exported macro file must import back as the profile it was written from (found by the
// page-function fuzzer).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/macro_exchange.h"
#include "engine/engine_state.h"
#include "persistence/macro_file.h"

namespace pw {
namespace {

// The reader drops a byte-order mark at the start of a file; a name beginning with U+FEFF
// used to lose it on the way through an export and an import.
TEST(FuzzFindingsMacroExport, NamesKeepTheirLeadingCharactersThroughExportAndImport) {
  const std::string names[] = {"\xEF\xBB\xBFSecond", "\xEF\xBB\xBF\xEF\xBB\xBFTwice", "Plain"};
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "pw_macro_export_test.pwrmacro";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EngineState s;
    {
      MutexLock lock(s.profilesMutex);
      s.profiles.push_back(Profile{name, {}, {}});
      s.currentProfile = 0;
    }
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << BuildMacroFileText(s);
    }
    Profile back;
    EXPECT_EQ(ReadMacroFile(path.string(), back), "");
    EXPECT_EQ(back.name, name);
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace pw
