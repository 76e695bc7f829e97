// How closely the tool threads keep their schedule on the real clock (injecting into the fake
// input, which stamps every record): the interval error of the auto-clicker at 1 ms, the same
// for the player replaying events 1 ms apart, and how late WaitUntilDeadline wakes with no
// lead, a fixed lead (a spin before every deadline) and the learnt lead, and how long each
// watched the counter. Prints microseconds.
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

// Lateness of WaitUntilDeadline with `lead`, and the time it spent watching the counter (the
// part of each wait after the sleep), both per wait.
struct LatenessStats {
  Stats late, spin;
};
LatenessStats Lateness(int rounds, detail::WakeLead lead) {
  platform::Event own(platform::Event::Mode::AutoReset), quit(platform::Event::Mode::ManualReset);
  platform::Clock& clock = platform::SystemClock();
  std::vector<double> late, spin;
  std::int64_t deadline = clock.Now();
  for (int i = 0; i < rounds; ++i) {
    deadline += 1'000'000;
    std::int64_t woke = 0;
    detail::WaitUntilDeadline(clock, own, quit, deadline, lead, [&] {
      if (woke == 0) woke = clock.Now();
      return true;
    });
    const std::int64_t end = clock.Now();
    late.push_back(static_cast<double>(end - deadline) / 1000.0);
    spin.push_back(woke == 0 ? 0.0 : static_cast<double>(end - woke) / 1000.0);
  }
  return {Summarise(late), Summarise(spin)};
}

void PrintLateness(const char* what, const LatenessStats& l) {
  char spin[96];
  std::snprintf(spin, sizeof spin, "  (spin per wait median %.1f, p99 %.1f)", l.spin.median,
                l.spin.p99);
  std::printf("  %-38s median %7.1f  p99 %7.1f  max %8.1f%s\n", what, l.late.median, l.late.p99,
              l.late.max, spin);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  platform::UseFineTimerSlack();
  std::printf("tool timing on the real clock, %d cycles at 1 ms (microseconds)\n", n);
  const Stats clicker = Clicker(n);
  Print("auto-clicker |interval - 1 ms|", clicker);
  Print("player |event gap - 1 ms|", Player(n));
  // Interleaved, so that the machine's load falls on each kind alike.
  for (int round = 0; round < 3; ++round) {
    PrintLateness("deadline lateness, no lead", Lateness(n / 3, detail::WakeLead(0, false)));
    PrintLateness("  fixed 50 us lead (tools before)",
                  Lateness(n / 3, detail::WakeLead(detail::kToolSpinNs, false)));
    PrintLateness("  learnt lead up to 50 us (tools)",
                  Lateness(n / 3, detail::WakeLead(detail::kToolSpinNs)));
    PrintLateness("  fixed 100 us lead (player before)",
                  Lateness(n / 3, detail::WakeLead(100'000, false)));
    PrintLateness("  learnt lead up to 100 us (player)",
                  Lateness(n / 3, detail::WakeLead(100'000)));
  }
  std::printf("  target: clicker median interval error below 50 us -> %s\n",
              clicker.median < 50 ? "met" : "NOT met");
  return 0;
}
