// How closely the tool threads keep their schedule on the real clock (injecting into the fake
// input, which stamps every record): the interval error of the auto-clicker at 1 ms, the same
// for the player replaying events 1 ms apart, and how late WaitUntilDeadline wakes with and
// without its final spin. Prints microseconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/tools.h"
#include "fake_platform.h"

namespace {

using namespace pw;

struct Stats {
  double median, p99, max;
};

Stats Summarise(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

void Print(const char* what, const Stats& s) {
  std::printf("  %-38s median %7.1f  p99 %7.1f  max %8.1f\n", what, s.median, s.p99, s.max);
}

// |interval - 1 ms| between consecutive records that carry `flags`, in microseconds.
std::vector<double> IntervalErrors(const std::vector<platform::fake::SentRecord>& sent,
                                   std::uint32_t flags) {
  std::vector<double> out;
  std::int64_t last = -1;
  for (const auto& r : sent) {
    if (r.record.flags != flags) continue;
    if (last >= 0)
      out.push_back(std::fabs(static_cast<double>(r.time - last - 1'000'000)) / 1000.0);
    last = r.time;
  }
  return out;
}

struct Rig {
  Rig() {
    CreateEngineEvents(s);
    s.qpcFrequency = platform::kQpcFrequency;
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  ~Rig() {
    s.running = false;
    s.quitEvent->Set();
  }
  EngineState s;
  platform::Clock& clock = platform::SystemClock();
  platform::fake::FakeInput input{clock};
  EngineDeps deps{clock, input};
};

void WaitUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Stats Clicker(int clicks) {
  Rig rig;
  rig.s.autoMillis = 1;
  rig.s.autoRepeatMode = 0;
  rig.s.autoRepeatTimes = clicks;
  std::jthread t([&] { AutoClickerThread(rig.s, rig.deps); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rig.s.reqAutoStart = true;
  ProcessRequests(rig.s, rig.deps);
  WaitUntil([&] { return !rig.s.autoClicking.load(); });
  Stats st = Summarise(IntervalErrors(rig.input.Sent(), platform::kMouseLeftDown));
  rig.s.running = false;
  rig.s.quitEvent->Set();
  return st;
}

Stats Player(int events) {
  Rig rig;
  for (int i = 0; i < events; ++i) {
    UnifiedEvent e;
    e.kind = EventKind::Key;
    e.vk = 65;
    e.down = 1;
    e.time = i * 0.001;
    rig.s.profiles[0].events.push_back(e);
  }
  std::jthread t([&] { PlayerThread(rig.s, rig.deps); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rig.s.reqPlayStart = true;
  ProcessRequests(rig.s, rig.deps);
  WaitUntil([&] { return !rig.s.playing.load(); });
  Stats st = Summarise(IntervalErrors(rig.input.Sent(), platform::kKeyScanCode));
  rig.s.running = false;
  rig.s.quitEvent->Set();
  return st;
}

Stats Lateness(int rounds, std::int64_t spinNs) {
  platform::Event own(platform::Event::Mode::AutoReset), quit(platform::Event::Mode::ManualReset);
  platform::Clock& clock = platform::SystemClock();
  std::vector<double> late;
  std::int64_t deadline = clock.Now();
  for (int i = 0; i < rounds; ++i) {
    deadline += 1'000'000;
    detail::WaitUntilDeadline(clock, own, quit, deadline, spinNs, [] { return true; });
    late.push_back(static_cast<double>(clock.Now() - deadline) / 1000.0);
  }
  return Summarise(late);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  platform::UseFineTimerSlack();
  std::printf("tool timing on the real clock, %d cycles at 1 ms (microseconds)\n", n);
  const Stats clicker = Clicker(n);
  Print("auto-clicker |interval - 1 ms|", clicker);
  Print("player |event gap - 1 ms|", Player(n));
  Print("deadline lateness, no spin", Lateness(n, 0));
  Print("deadline lateness, 50 us spin (tools)", Lateness(n, detail::kToolSpinNs));
  Print("deadline lateness, 100 us spin (player)", Lateness(n, 100'000));
  std::printf("  target: clicker median interval error below 50 us -> %s\n",
              clicker.median < 50 ? "met" : "NOT met");
  return 0;
}
