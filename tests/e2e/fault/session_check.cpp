// pw_session_check SESSION [ORIGINAL]: whether SESSION loads the way the program loads it at
// start-up. With ORIGINAL (the file the program started from) it must also be that file
// unchanged, or a session with the same profiles and the same number of events in each.
// Prints one line ("OK ..." or "REJECT ...") and exits 0 or 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "persistence/session.h"

namespace {

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Shape(pw::EngineState& s) {
  pw::MutexLock lock(s.profilesMutex);
  std::string out;
  for (const pw::Profile& p : s.profiles) {
    out += p.name + ":" + std::to_string(p.events.size()) + ";";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("usage: pw_session_check SESSION [ORIGINAL]");
    return 2;
  }
  pw::EngineState loaded;
  if (!pw::LoadSessionFrom(loaded, argv[1])) {
    std::printf("REJECT %s does not load\n", argv[1]);
    return 1;
  }
  if (argc > 2) {
    const std::string now = Slurp(argv[1]);
    if (now == Slurp(argv[2])) {
      pw::MutexLock lock(loaded.profilesMutex);
      std::printf("OK unchanged (%zu profiles)\n", loaded.profiles.size());
      return 0;
    }
    pw::EngineState original;
    if (!pw::LoadSessionFrom(original, argv[2])) {
      std::printf("REJECT the original %s does not load\n", argv[2]);
      return 1;
    }
    if (Shape(loaded) != Shape(original)) {
      std::printf("REJECT profiles differ: %s against %s\n", Shape(loaded).c_str(),
                  Shape(original).c_str());
      return 1;
    }
    std::printf("OK rewritten (%s)\n", Shape(loaded).c_str());
    return 0;
  }
  std::printf("OK %s\n", Shape(loaded).c_str());
  return 0;
}
