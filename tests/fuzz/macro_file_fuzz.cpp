// ReadMacroFile on whatever bytes a macro file may hold, through both of its forms.
#include <cmath>
#include <vector>

#include "fuzz_support.h"
#include "persistence/macro_file.h"

namespace {
// A live profile settings text of 20 whole numbers, as the tools would hand it over.
constexpr char kLive[] = "0,0,1,250,1,1,0,25,1,640,480,1,1,1,1,0,2,0,0,7";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = pw::fuzz::ScratchPath("macro");
  if (!pw::fuzz::WriteWhole(path, pw::fuzz::Text(data, size))) return 0;

  pw::Profile plain;
  const std::string error = pw::ReadMacroFile(path, plain);
  pw::Profile converted;
  const std::string error2 = pw::ReadMacroFile(path, converted, kLive);

  // The settings conversion must not change what else the file says.
  PW_FUZZ_CHECK(error == error2);
  PW_FUZZ_CHECK(plain.name == converted.name);
  PW_FUZZ_CHECK(plain.events == converted.events);
  PW_FUZZ_CHECK(error.empty() || error == pw::kMacroNameError || error == pw::kMacroNulError ||
                error == pw::kMacroUtf16Error);
  if (error.empty()) PW_FUZZ_CHECK(!plain.name.empty());
  for (const pw::UnifiedEvent& e : plain.events) {
    // Any kind number is kept (readers skip what they do not know); the time is always usable.
    PW_FUZZ_CHECK(std::isfinite(e.time));
    PW_FUZZ_CHECK(e.down <= 1);
  }

  // The command line's count, which keeps no events: the same verdict, events and unread lines.
  pw::Profile again;
  pw::MacroLineFaults readFaults;
  PW_FUZZ_CHECK(pw::ReadMacroFile(path, again, readFaults) == error);
  std::uint64_t events = 0;
  pw::MacroLineFaults countedFaults;
  PW_FUZZ_CHECK(pw::CountMacroFileEvents(path, events, countedFaults, false, 2) == error);
  PW_FUZZ_CHECK(events == plain.events.size());
  PW_FUZZ_CHECK(countedFaults.count == readFaults.count);
  PW_FUZZ_CHECK(countedFaults.firstLine == readFaults.firstLine);

  // The key reader of the scan mode: the same verdict, and on success the same key events.
  struct Keys final : pw::MacroKeySink {
    void Key(const pw::UnifiedEvent& e) override { keys.push_back(e); }
    std::vector<pw::UnifiedEvent> keys;
  } keys;
  PW_FUZZ_CHECK(pw::ReadMacroKeys(pw::fuzz::Text(data, size), keys) == error);
  if (error.empty()) {
    std::vector<pw::UnifiedEvent> want;
    for (const pw::UnifiedEvent& e : plain.events) {
      if (e.kind == pw::EventKind::Key) want.push_back(e);
    }
    PW_FUZZ_CHECK(keys.keys == want);
  }
  return 0;
}
