// Recording fidelity on a real X server (its own Xvfb), printed beside a bare XTest replay:
//   1. a physical schedule of 600 keys and moves, 1-20 ms apart, typed and moved through the
//      Xvfb devices while the recorder runs: the recorded gaps against the sent gaps, and the
//      events that never made it into the recording;
//   2. the hotkey path on a sparse schedule of moves and hotkey presses: send -> hook call;
//   3. the recording played back, its key gaps at a raw-event listener against the schedule,
//      beside a bare XTest replay of the same schedule on absolute deadlines (the reference);
//   4. moves sent back to back in bursts: how many the recording holds at their own point, in
//      order, beside how many physical motions a raw-event listener saw at the server.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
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

constexpr int kEvents = 600;

struct Step {
  bool key = false;
  unsigned keycode = 0;
  std::uint32_t vk = 0;
  bool press = false;
  int x = 0, y = 0;
  std::int64_t gapNs = 0;  // wait before this step
};

// Keys (one held at a time, press then release) and moves to a new point every time, so that
// every step is one recorded event. Deterministic, so that every run sends the same schedule.
std::vector<Step> MakeSchedule(PhysicalInput& hands) {
  const unsigned long keysyms[] = {XK_q, XK_w, XK_e, XK_r, XK_t};
  const std::uint32_t vks[] = {'Q', 'W', 'E', 'R', 'T'};
  std::uint32_t seed = 24;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  std::vector<Step> out;
  bool held = false;
  int which = 0;
  for (int i = 0; i < kEvents; ++i) {
    Step s;
    s.gapNs = 1'000'000 + static_cast<std::int64_t>(next()) * 19'000'000 / 0xFFFF;
    if (held || next() % 2 == 0) {
      s.key = true;
      if (!held) which = static_cast<int>(next() % 5);
      s.keycode = hands.Keycode(keysyms[which]);
      s.vk = vks[which];
      s.press = !held;
      held = !held;
    } else {
      s.x = 100 + (i * 37) % 800;
      s.y = 100 + (i * 53) % 500;
    }
    out.push_back(s);
  }
  if (held) out.back() = Step{true, out.back().keycode, out.back().vk, false, 0, 0, 5'000'000};
  return out;
}

struct Stats {
  std::size_t n = 0;
  double medianMs = 0, p99Ms = 0, worstMs = 0;
};

Stats Summarise(std::vector<double> errorsNs) {
  Stats s;
  s.n = errorsNs.size();
  if (errorsNs.empty()) return s;
  for (double& e : errorsNs) e = std::fabs(e) / 1e6;
  std::sort(errorsNs.begin(), errorsNs.end());
  s.medianMs = errorsNs[errorsNs.size() / 2];
  s.p99Ms = errorsNs[std::min(errorsNs.size() - 1, errorsNs.size() * 99 / 100)];
  s.worstMs = errorsNs.back();
  return s;
}

void PrintStats(const char* name, const Stats& s, const char* extra = "") {
  std::printf("  %-44s n=%-4zu median %6.3f ms  p99 %6.3f ms  worst %6.3f ms%s\n", name, s.n,
              s.medianMs, s.p99Ms, s.worstMs, extra);
}

void SleepUntil(timespec& at, std::int64_t addNs) {
  at.tv_nsec += addNs;
  while (at.tv_nsec >= 1'000'000'000) {
    at.tv_nsec -= 1'000'000'000;
    ++at.tv_sec;
  }
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// Sends the schedule through the Xvfb devices; the send time of every step.
std::vector<std::int64_t> Perform(PhysicalInput& hands, const std::vector<Step>& schedule) {
  std::vector<std::int64_t> sent;
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  for (const Step& s : schedule) {
    SleepUntil(at, s.gapNs);
    sent.push_back(SteadyNs());
    if (s.key) {
      hands.Key(s.keycode, s.press);
    } else {
      hands.MoveTo(s.x, s.y);
    }
  }
  hands.Sync();
  return sent;
}

bool Matches(const Step& s, const UnifiedEvent& e) {
  if (s.key) return e.kind == EventKind::Key && e.vk == s.vk && (e.down != 0) == s.press;
  return e.kind == EventKind::MouseMove && e.x == s.x && e.y == s.y;
}

std::vector<std::int64_t> KeyTimes(const std::vector<Step>& schedule,
                                   const std::vector<std::int64_t>& times) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < schedule.size() && i < times.size(); ++i) {
    if (schedule[i].key) out.push_back(times[i]);
  }
  return out;
}

// Gap errors of `seen` (listener arrival times of the key transitions, in order) against
// `want` (their scheduled or sent times).
std::vector<double> GapErrors(const std::vector<std::int64_t>& seen,
                              const std::vector<std::int64_t>& want) {
  std::vector<double> out;
  for (std::size_t i = 1; i < seen.size() && i < want.size(); ++i) {
    out.push_back(static_cast<double>((seen[i] - seen[i - 1]) - (want[i] - want[i - 1])));
  }
  return out;
}

std::vector<std::int64_t> InjectedKeyArrivals(RawListener& raw) {
  std::vector<std::int64_t> out;
  for (const auto& e : raw.Events()) {
    if (e.injected && (e.evtype == XI_RawKeyPress || e.evtype == XI_RawKeyRelease)) {
      out.push_back(e.at);
    }
  }
  return out;
}

std::size_t KeySteps(const std::vector<Step>& schedule) {
  return static_cast<std::size_t>(
      std::count_if(schedule.begin(), schedule.end(), [](const Step& s) { return s.key; }));
}

void BenchRecordAndPlay() {
  PhysicalInput hands;
  const std::vector<Step> schedule = MakeSchedule(hands);
  TestWindow window(1024, 768);
  EngineHarness engine;
  RaiseRequest(engine.s, engine.s.reqRecordStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<std::int64_t> sent = Perform(hands, schedule);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<UnifiedEvent> recorded = engine.Events();

  // Steps matched to recorded events in order; a step with no match within a few events was
  // lost.
  std::vector<double> errors;
  std::size_t lost = 0, lostKeys = 0, r = 0;
  long prevStep = -1;
  double prevTime = 0;
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    std::size_t j = r;
    while (j < recorded.size() && j < r + 4 && !Matches(schedule[i], recorded[j])) ++j;
    if (j >= recorded.size() || !Matches(schedule[i], recorded[j])) {
      ++lost;
      lostKeys += schedule[i].key;
      continue;
    }
    if (prevStep == static_cast<long>(i) - 1 && prevStep >= 0) {
      const double recGap = (recorded[j].time - prevTime) * 1e9;
      errors.push_back(recGap - static_cast<double>(sent[i] - sent[i - 1]));
    }
    prevStep = static_cast<long>(i);
    prevTime = recorded[j].time;
    r = j + 1;
  }
  std::printf("Recording (%d steps of keys and moves, 1-20 ms apart):\n", kEvents);
  char extra[96];
  std::snprintf(extra, sizeof extra, "  lost %zu (keys %zu), recorded %zu", lost, lostKeys,
                recorded.size());
  PrintStats("|recorded gap - sent gap|", Summarise(errors), extra);

  RaiseRequest(engine.s, engine.s.reqRecordStop);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t keys = KeySteps(schedule);
  const std::vector<std::int64_t> sentKeys = KeyTimes(schedule, sent);

  std::printf(
      "Record + play (key transitions at a raw-event listener vs the physical schedule):"
      "\n");
  {
    RawListener raw;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RaiseRequest(engine.s, engine.s.reqPlayStart);
    WaitFor([&] { return InjectedKeyArrivals(raw).size() >= keys; }, 30000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PrintStats("|gap error|, recorded then played by the program",
               Summarise(GapErrors(InjectedKeyArrivals(raw), sentKeys)));
  }
  {
    // The reference: the same schedule replayed with bare XTest calls on absolute deadlines.
    RawListener raw;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Display* d = XOpenDisplay(nullptr);
    std::vector<std::int64_t> planned;
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    std::int64_t t = 0;
    for (const Step& s : schedule) {
      SleepUntil(at, s.gapNs);
      t += s.gapNs;
      if (s.key) {
        planned.push_back(t);
        XTestFakeKeyEvent(d, s.keycode, s.press ? True : False, CurrentTime);
      } else {
        XTestFakeMotionEvent(d, -1, s.x, s.y, CurrentTime);
      }
      XFlush(d);
    }
    XSync(d, False);
    XCloseDisplay(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PrintStats("|gap error|, bare XTest replay (reference)",
               Summarise(GapErrors(InjectedKeyArrivals(raw), planned)));
  }
}

void BenchBackToBackMoves() {
  constexpr int kBursts = 20, kPerBurst = 10;
  PhysicalInput hands;
  TestWindow window(1024, 768);
  EngineHarness engine;
  RawListener raw;
  RaiseRequest(engine.s, engine.s.reqRecordStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  raw.Clear();
  std::vector<std::pair<int, int>> sent;
  for (int b = 0; b < kBursts; ++b) {
    std::vector<std::pair<int, int>> burst;
    for (int i = 0; i < kPerBurst; ++i) {
      const int n = b * kPerBurst + i;
      burst.emplace_back(100 + (n * 37) % 800, 100 + (n * 53) % 500);
    }
    hands.MoveThrough(burst);
    sent.insert(sent.end(), burst.begin(), burst.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  hands.Sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RaiseRequest(engine.s, engine.s.reqRecordStop);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The sent points found in the recording in order; a point found nowhere after the last one
  // found was lost (or recorded at another point).
  std::vector<std::pair<int, int>> moves;
  for (const UnifiedEvent& e : engine.Events()) {
    if (e.kind == EventKind::MouseMove) moves.emplace_back(e.x, e.y);
  }
  std::size_t kept = 0;
  auto from = moves.begin();
  for (const auto& p : sent) {
    if (auto it = std::find(from, moves.end(), p); it != moves.end()) {
      ++kept;
      from = it + 1;
    }
  }
  std::size_t seen = 0;
  for (const auto& e : raw.Events()) seen += !e.injected && e.evtype == XI_RawMotion;
  std::printf("Back-to-back moves (%d bursts of %d, 5 ms apart):\n", kBursts, kPerBurst);
  std::printf("  %-44s %zu of %zu\n", "recorded at their own point, in order", kept, sent.size());
  std::printf("  %-44s %zu of %zu\n", "physical motions at a raw listener (reference)", seen,
              sent.size());
}

// Holds back 'A' as a hotkey would be and notes when each of the user's presses reaches the
// hook.
class HotkeySink final : public platform::CaptureSink {
 public:
  bool OnKey(const platform::KeyHookEvent& e) override {
    if (e.vk == 'A' && e.press && !e.injected) {
      std::lock_guard lock(mutex);
      at.push_back(SteadyNs());
    }
    return false;
  }
  bool OnMouse(const platform::MouseHookEvent&, platform::WindowQuery&) override { return false; }
  void OnRawMotion(const platform::RawMotionEvent&) override {}
  void OnSessionLocked() override {}
  void OnSessionUnlocked() override {}
  platform::GrabSet WantedGrabs() override {
    platform::GrabSet g;
    g.keys.push_back('A');
    return g;
  }
  std::mutex mutex;
  std::vector<std::int64_t> at;
};

void BenchHotkeyLatency() {
  auto capture = platform::x11::CreateCapture();
  HotkeySink sink;
  std::jthread inputThread([&] { capture->Run(sink); });
  PhysicalInput hands;
  TestWindow window;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const unsigned a = hands.Keycode(XK_a);
  std::uint32_t seed = 7;
  std::vector<std::int64_t> sent;
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    SleepUntil(at, 1'000'000 + static_cast<std::int64_t>((seed >> 8) % 19'000'000));
    switch (i % 4) {
      case 0: hands.MoveTo(200 + i % 300, 200 + i % 200); break;
      case 1:
        sent.push_back(SteadyNs());
        hands.Key(a, true);
        break;
      case 2: hands.MoveTo(300 + i % 300, 150 + i % 200); break;
      default: hands.Key(a, false); break;
    }
    if (i % 50 == 49) window.Drain();
  }
  hands.Sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  capture->RequestQuit();
  inputThread.join();
  std::vector<double> latency;
  {
    std::lock_guard lock(sink.mutex);
    for (std::size_t i = 0; i < sink.at.size() && i < sent.size(); ++i) {
      latency.push_back(static_cast<double>(sink.at[i] - sent[i]));
    }
  }
  std::printf("Hotkey path (100 presses of a grabbed key between moves, 1-20 ms apart):\n");
  char extra[64];
  std::snprintf(extra, sizeof extra, "  presses seen %zu of %zu", latency.size(), sent.size());
  PrintStats("send -> hook call", Summarise(latency), extra);
}

}  // namespace
}  // namespace pw::test

int main() {
  using namespace pw::test;
  Xvfb x(1024, 768);
  if (!x.ok()) {
    std::printf("Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  BenchRecordAndPlay();
  BenchBackToBackMoves();
  BenchHotkeyLatency();
  return 0;
}
