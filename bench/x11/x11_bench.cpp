// Timing of the input backend on a real X server (its own Xvfb), printed side by side:
//   1. auto-clicker at 1 ms and 5 ms beside xdotool and a minimal XTest loop with absolute
//      deadlines (the best this server allows);
//   2. playback of a generated 10 s macro of 2,000 events;
//   3. the hook path at 1,000 events per second for 10 s: send -> grab decision, and losses;
//   4. CPU of the input engine idle and with the clicker at 1 ms, and of the whole program idle.
// Observed times are arrival times at a raw-event listener; all figures are from one run.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "x11_harness.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

struct Stats {
  std::size_t n = 0;
  double medianUs = 0, p99Us = 0;
};

Stats Summarise(std::vector<double> errorsNs) {
  Stats s;
  s.n = errorsNs.size();
  if (errorsNs.empty()) return s;
  for (double& e : errorsNs) e = std::fabs(e);
  std::sort(errorsNs.begin(), errorsNs.end());
  s.medianUs = errorsNs[errorsNs.size() / 2] / 1000.0;
  s.p99Us = errorsNs[std::min(errorsNs.size() - 1, errorsNs.size() * 99 / 100)] / 1000.0;
  return s;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Presses {
  std::vector<std::int64_t> press, release;
};

// Injected button-1 presses and releases seen by the listener, in order.
Presses InjectedClicks(RawListener& raw) {
  Presses p;
  for (const auto& e : raw.Events()) {
    if (!e.injected || e.detail != 1) continue;
    if (e.evtype == XI_RawButtonPress) p.press.push_back(e.at);
    if (e.evtype == XI_RawButtonRelease) p.release.push_back(e.at);
  }
  return p;
}

// Error of each next press against "release + gap": the interval a tool that waits `gap`
// after each click implies.
std::vector<double> GapErrors(const Presses& p, double gapNs) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < p.press.size() && i < p.release.size(); ++i) {
    out.push_back(static_cast<double>(p.press[i + 1] - p.release[i]) - gapNs);
  }
  return out;
}

// Error of each press-to-press interval against a fixed period.
std::vector<double> PeriodErrors(const Presses& p, double periodNs) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < p.press.size(); ++i) {
    out.push_back(static_cast<double>(p.press[i + 1] - p.press[i]) - periodNs);
  }
  return out;
}

double Rate(const Presses& p) {
  if (p.press.size() < 2) return 0;
  return static_cast<double>(p.press.size() - 1) * 1e9 /
         static_cast<double>(p.press.back() - p.press.front());
}

// Two readings of each run: against "release + gap" (a tool that waits after each click, as
// the clicker's cycle is defined) and against a fixed press-to-press period (a tool on absolute
// deadlines); each tool is judged by the one its algorithm implies, the other is shown beside.
void PrintRow(const char* name, const Presses& p, double intervalNs) {
  const Stats gap = Summarise(GapErrors(p, intervalNs));
  const Stats period = Summarise(PeriodErrors(p, intervalNs));
  std::printf(
      "  %-38s %7.1f clicks/s  n=%-5zu | after release: median %7.1f us  p99 %7.1f us"
      " | period: median %7.1f us  p99 %7.1f us\n",
      name, Rate(p), gap.n, gap.medianUs, gap.p99Us, period.medianUs, period.p99Us);
}

void BenchClicker(int intervalMs, double seconds) {
  RawListener raw;
  EngineHarness engine;
  engine.s.autoMillis = intervalMs;
  RaiseRequest(engine.s, engine.s.reqAutoStart);
  SleepMs(static_cast<int>(seconds * 1000));
  RaiseRequest(engine.s, engine.s.reqAutoStop);
  SleepMs(50);
  const Presses p = InjectedClicks(raw);
  char name[64];
  std::snprintf(name, sizeof name, "auto-clicker %d ms", intervalMs);
  PrintRow(name, p, intervalMs * 1e6);
}

void BenchXdotool(const std::string& display) {
  RawListener raw;
  std::string out;
  const int rc = RunCapture({"xdotool", "click", "--repeat", "1000", "--delay", "1", "1"}, &out,
                            {"DISPLAY=" + display}, 60000);
  SleepMs(50);
  if (rc != 0) {
    std::printf("  %-34s not run (exit %d)\n", "xdotool click --delay 1", rc);
    return;
  }
  const Presses p = InjectedClicks(raw);
  PrintRow("xdotool click --repeat 1000 --delay 1", p, 1e6);
}

// The best achievable: press and release, then sleep to an absolute deadline 1 ms after the
// previous one.
void BenchXTestLoop(int count) {
  RawListener raw;
  Display* d = XOpenDisplay(nullptr);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    next.tv_nsec += 1'000'000;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  XSync(d, False);
  XCloseDisplay(d);
  SleepMs(50);
  const Presses p = InjectedClicks(raw);
  PrintRow("XTest loop, absolute 1 ms deadlines", p, 1e6);
}

void BenchPlayback() {
  constexpr int kEvents = 2000;
  constexpr double kSpan = 10.0;
  RawListener raw;
  EngineHarness engine;
  const int keycode = engine.input->ScanCodeOf('A');
  std::vector<UnifiedEvent> macro;
  for (int i = 0; i < kEvents; ++i) {
    UnifiedEvent e;
    e.kind = EventKind::Key;
    e.time = kSpan * i / kEvents;
    e.vk = 'A';
    e.down = (i % 2 == 0) ? 1 : 0;
    macro.push_back(e);
  }
  {
    std::lock_guard lock(engine.s.profilesMutex);
    engine.s.profiles[0].events = macro;
  }
  RaiseRequest(engine.s, engine.s.reqPlayStart);
  WaitFor([&] { return raw.Count(XI_RawKeyRelease, keycode, true) >= kEvents / 2; },
          static_cast<int>(kSpan * 1000) + 5000);
  SleepMs(50);
  std::vector<std::int64_t> seen;
  for (const auto& e : raw.Events()) {
    if (e.injected && e.detail == keycode &&
        (e.evtype == XI_RawKeyPress || e.evtype == XI_RawKeyRelease)) {
      seen.push_back(e.at);
    }
  }
  // The listener cannot see when the pass began, so the schedule is anchored where it fits
  // best: at the median offset of the observed events from their recorded times.
  std::vector<double> offsets;
  for (std::size_t i = 0; i < seen.size() && i < macro.size(); ++i) {
    offsets.push_back(static_cast<double>(seen[i] - seen[0]) - macro[i].time * 1e9);
  }
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const double anchor = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  std::vector<double> errors;
  for (double o : offsets) errors.push_back(o - anchor);
  const Stats s = Summarise(errors);
  std::printf("  %-34s %zu of %d events  median %8.1f us  p99 %8.1f us  (|observed - scheduled|)\n",
              "playback 10 s / 2,000 events", seen.size(), kEvents, s.medianUs, s.p99Us);
}

// Forwards to the engine's hooks, grabs 'A' as if it were a hotkey (so every press goes
// through an active grab, and none reaches the window) and time-stamps each decision.
class TimingSink final : public platform::CaptureSink {
 public:
  TimingSink(EngineState& s, EngineDeps& deps) : s_(s), deps_(deps) {}
  bool OnKey(const platform::KeyHookEvent& e) override {
    const std::int64_t start = SteadyNs();
    const bool swallow = OnKeyboardHook(s_, deps_, e);
    const std::int64_t end = SteadyNs();
    if (e.vk == 'A' && !e.injected) {
      std::lock_guard lock(mutex);
      decided.push_back(end);
      hookNs.push_back(static_cast<double>(end - start));
    }
    return swallow;
  }
  bool OnMouse(const platform::MouseHookEvent& e, platform::WindowQuery& w) override {
    return OnMouseHook(s_, deps_, e, w);
  }
  void OnRawMotion(const platform::RawMotionEvent& e) override { pw::OnRawMotion(s_, deps_, e); }
  void OnSessionLocked() override { pw::OnSessionLocked(s_); }
  void OnSessionUnlocked() override { pw::OnSessionUnlocked(s_); }
  platform::GrabSet WantedGrabs() override {
    platform::GrabSet g = pw::WantedGrabs(s_);
    g.keys.push_back('A');
    return g;
  }
  std::mutex mutex;
  std::vector<std::int64_t> decided;
  std::vector<double> hookNs;

 private:
  EngineState& s_;
  EngineDeps& deps_;
};

void BenchHookPath(double seconds) {
  EngineState s;
  {
    std::lock_guard lock(s.profilesMutex);
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  s.qpcFrequency = platform::kQpcFrequency;
  CreateEngineEvents(s);
  auto input = platform::x11::CreateInjector();
  EngineDeps deps{platform::SystemClock(), *input};
  auto capture = platform::x11::CreateCapture();
  TimingSink sink(s, deps);
  s.recording = true;  // the full path: every event is appended too
  std::jthread inputThread([&] { capture->Run(sink); });
  TestWindow window;
  PhysicalInput hands;
  SleepMs(300);
  const unsigned a = hands.Keycode(XK_a);
  const int total = static_cast<int>(seconds * 1000);
  std::vector<std::int64_t> sent;
  sent.reserve(static_cast<std::size_t>(total));
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int i = 0; i < total; ++i) {
    sent.push_back(SteadyNs());
    hands.Key(a, i % 2 == 0);
    if (i % 50 == 49) window.Drain();  // keep the window's connection read
    next.tv_nsec += 1'000'000;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  hands.Sync();
  SleepMs(300);
  capture->RequestQuit();
  inputThread.join();
  std::size_t pressesAtWindow = 0, releasesAtWindow = 0;
  for (const auto& r : window.Drain()) {
    if (r.detail != a) continue;
    pressesAtWindow += r.type == KeyPress;
    releasesAtWindow += r.type == KeyRelease;
  }
  std::size_t recorded = 0;
  {
    std::lock_guard lock(s.profilesMutex);
    recorded = s.profiles[0].events.size();
  }
  std::vector<double> latency;
  {
    std::lock_guard lock(sink.mutex);
    for (std::size_t i = 0; i < sink.decided.size() && i < sent.size(); i += 2) {
      latency.push_back(static_cast<double>(sink.decided[i] - sent[i]));  // presses
    }
  }
  const Stats l = Summarise(latency);
  const Stats h = Summarise(sink.hookNs);
  std::printf(
      "  %-34s sent %d, seen by the hook %zu, recorded %zu, at the window %zu presses + "
      "%zu releases\n",
      "hook path, 1,000 events/s", total, sink.decided.size(), recorded, pressesAtWindow,
      releasesAtWindow);
  std::printf(
      "  %-34s send -> grab decision median %8.1f us  p99 %8.1f us; hook itself median "
      "%6.2f us  p99 %6.2f us\n",
      "", l.medianUs, l.p99Us, h.medianUs / 1.0, h.p99Us / 1.0);
  s.running = false;
  SignalEvent(s.quitEvent);
  CloseEngineEvents(s);
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BenchCpu(double seconds) {
  {
    EngineHarness engine;
    const double c0 = CpuSeconds();
    const std::int64_t t0 = SteadyNs();
    SleepMs(static_cast<int>(seconds * 1000));
    const double share = (CpuSeconds() - c0) / (static_cast<double>(SteadyNs() - t0) / 1e9);
    std::printf("  %-34s %6.2f %% of a core\n", "engine + input thread, idle", share * 100);
    engine.s.autoMillis = 1;
    RaiseRequest(engine.s, engine.s.reqAutoStart);
    SleepMs(100);
    const double c1 = CpuSeconds();
    const std::int64_t t1 = SteadyNs();
    SleepMs(static_cast<int>(seconds * 1000));
    const double share1 = (CpuSeconds() - c1) / (static_cast<double>(SteadyNs() - t1) / 1e9);
    RaiseRequest(engine.s, engine.s.reqAutoStop);
    std::printf("  %-34s %6.2f %% of a core (clicks %d)\n", "engine + input thread, clicker 1 ms",
                share1 * 100, engine.s.autoClickCount.load());
  }
  // The whole program, with its window and web view, left alone.
  TempDir data, runtime;
  Process app({PW_EXECUTABLE}, {"LOCALAPPDATA=" + data.path(), "XDG_RUNTIME_DIR=" + runtime.path(),
                                "XDG_CONFIG_HOME=" + data.path() + "/config"});
  SleepMs(3000);  // start-up work is not idle time
  auto ticks = [&] {
    std::ifstream f("/proc/" + std::to_string(app.pid()) + "/stat");
    std::string line;
    std::getline(f, line);
    std::istringstream in(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  };
  if (!app.Running()) {
    std::printf("  %-34s not measured (the program did not stay up)\n", "program idle");
    return;
  }
  const double c0 = ticks();
  SleepMs(static_cast<int>(seconds * 1000));
  const double c1 = ticks();
  std::printf("  %-34s %6.2f %% of a core\n", "whole program idle (web view too)",
              (c1 - c0) / seconds * 100);
  app.Signal(SIGTERM);
  app.Wait(10000);
}

}  // namespace
}  // namespace pw::test

int main(int argc, char** argv) {
  using namespace pw::test;
  // Optional: the names of the sections to run (clicks, playback, hooks, cpu); default all.
  auto want = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == name) return true;
    }
    return false;
  };
  Xvfb x(1024, 768);
  if (!x.ok()) {
    std::printf("Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  if (want("clicks")) {
    std::printf("Clicks (interval error; observed at a raw-event listener):\n");
    BenchClicker(1, 2.0);
    BenchClicker(5, 2.0);
    BenchXdotool(x.display());
    BenchXTestLoop(2000);
  }
  if (want("playback")) {
    std::printf("Playback:\n");
    BenchPlayback();
  }
  if (want("hooks")) {
    std::printf("Hook path:\n");
    BenchHookPath(10.0);
  }
  if (want("cpu")) {
    std::printf("CPU:\n");
    BenchCpu(5.0);
  }
  return 0;
}
