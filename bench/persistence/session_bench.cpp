// Session save and load with 3 profiles of 100,000 events each: save time (text build and
// durable write apart), load time, the longest profilesMutex hold of a save, the file size, and
// how long an input-thread append waited while saves ran.
//
// Usage: bench_session [folder]   (default: a fresh folder under the system temp folder)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "persistence/persistence.h"
#include "platform/files.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Fill(pw::EngineState& s) {
  s.profiles.resize(3);
  for (int p = 0; p < 3; ++p) {
    s.profiles[p].name = "Profile " + std::to_string(p);
    auto& events = s.profiles[p].events;
    events.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      pw::UnifiedEvent e;
      e.kind = static_cast<pw::EventKind>(i % 5);
      e.time = i * 0.0123457;  // long recordings: 4-6 digit times
      e.x = (i * 37) % 2560;
      e.y = (i * 91) % 1440;
      e.mouseFlags = e.kind == pw::EventKind::MouseButton ? 2 : 0;
      e.vk = e.kind == pw::EventKind::Key ? 65 + i % 26 : 0;
      e.down = static_cast<std::uint8_t>(i & 1);
      e.wheelDelta = e.kind == pw::EventKind::Wheel ? -120 : 0;
      events.push_back(e);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pw-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  pw::EngineState s;
  Fill(s);
  pw::SessionStore store;
  store.path = dir + "/session.dat";

  // The input thread appends all along, the way a recording does, and notes its longest wait.
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> longestAppendWaitNs{0};
  std::thread appender([&] {
    pw::UnifiedEvent e;
    while (!stop.load()) {
      const auto t0 = Clock::now();
      {
        std::lock_guard lock(s.profilesMutex);
        const auto waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        if (waited > longestAppendWaitNs.load()) longestAppendWaitNs = waited;
        s.profiles[2].events.push_back(e);
        s.profiles[2].events.pop_back();  // keep the size fixed so every save is comparable
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  constexpr int kRounds = 7;
  std::vector<double> build, save, load, hold;
  std::string text;
  for (int r = 0; r < kRounds; ++r) {
    {
      std::lock_guard lock(s.profilesMutex);
      s.profiles[0].events[0].x = r;  // a different text every round: no save is skipped
    }
    auto t0 = Clock::now();
    {
      pw::MutexLock guard(store.saveMutex);
      while (!pw::BuildSessionText(s, store, text)) {}
    }
    build.push_back(Ms(Clock::now() - t0));

    store.longestLockNs = 0;
    t0 = Clock::now();
    pw::SaveResult result;
    while ((result = pw::SaveSessionTo(s, store)) == pw::SaveResult::Busy) {}
    save.push_back(Ms(Clock::now() - t0));
    hold.push_back(store.longestLockNs.load() / 1e6);
    if (result != pw::SaveResult::Written)
      std::printf("save %d: not written (%d)\n", r, int(result));

    pw::EngineState loaded;
    t0 = Clock::now();
    const bool ok = pw::LoadSessionFrom(loaded, store.path);
    load.push_back(Ms(Clock::now() - t0));
    if (!ok || loaded.profiles.size() != 3 || loaded.profiles[2].events.size() != 100000) {
      std::printf("load %d: wrong table\n", r);
    }
  }
  stop = true;
  appender.join();

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  const auto size = pw::platform::FileSize(store.path).value_or(0);
  std::printf("session: 3 profiles x 100000 events, %d rounds, folder %s\n", kRounds, dir.c_str());
  std::printf("text build (copy + format)  median %7.1f ms  worst %7.1f ms\n", median(build),
              worst(build));
  std::printf("save (build + durable write) median %7.1f ms  worst %7.1f ms   target < 150 ms\n",
              median(save), worst(save));
  std::printf("load (read + parse)         median %7.1f ms  worst %7.1f ms   target < 300 ms\n",
              median(load), worst(load));
  std::printf("profilesMutex hold per save  median %7.3f ms  worst %7.3f ms   target < 5 ms\n",
              median(hold), worst(hold));
  std::printf("longest append wait while saving      %7.3f ms\n", longestAppendWaitNs.load() / 1e6);
  std::printf("file size %llu bytes (%.1f MiB)\n", static_cast<unsigned long long>(size),
              size / 1048576.0);
  if (argc <= 1) std::filesystem::remove_all(dir);
  return 0;
}
