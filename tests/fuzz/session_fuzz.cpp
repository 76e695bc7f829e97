// LoadSession on any session file, the way start-up reads it. Whatever was loaded must save to
// a text that loads back to the same text: saving never writes what loading then reads
// differently.
#include "engine/tool_settings_text.h"
#include "fuzz_support.h"
#include "persistence/persistence.h"
#include "persistence/session.h"

namespace {

std::string Saved(pw::EngineState& s) {
  pw::SessionStore store;
  pw::MutexLock guard(store.saveMutex);
  std::string text;
  PW_FUZZ_CHECK(pw::BuildSessionText(s, store, text));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pw::sessionStore.path = pw::fuzz::ScratchPath("session");
  if (!pw::fuzz::WriteWhole(pw::sessionStore.path, pw::fuzz::Text(data, size))) return 0;

  pw::EngineState s;
  if (!pw::LoadSession(s)) return 0;
  PW_FUZZ_CHECK(!s.profiles.empty());
  PW_FUZZ_CHECK(s.currentProfile >= 0 &&
                static_cast<std::size_t>(s.currentProfile.load()) < s.profiles.size());
  pw::EnsureDefaultProfile(s);

  const std::string first = Saved(s);
  pw::EngineState again;
  PW_FUZZ_CHECK(pw::ApplySessionText(again, first));
  const std::string second = Saved(again);
  if (second != first) {
    std::fprintf(stderr, "saved:\n%s\nloaded and saved again:\n%s\n", first.c_str(),
                 second.c_str());
    PW_FUZZ_CHECK(second == first);
  }
  return 0;
}
