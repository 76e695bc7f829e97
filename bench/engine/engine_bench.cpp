// What one step of each tool costs on the fake platform: the baseline the XTest backend adds
// its own cost to. Google Benchmark prints nanoseconds per iteration.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/tools.h"
#include "fake_platform.h"

namespace {

using namespace pw;

struct Rig {
  Rig() {
    CreateEngineEvents(s);
    s.qpcFrequency = platform::kQpcFrequency;
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  // The fake keeps every record; drop them now and then so memory stays flat.
  void Trim(std::int64_t i) {
    if ((i & 0x3FFF) == 0) input.Clear();
  }
  EngineState s;
  platform::fake::FakeClock clock;
  platform::fake::FakeInput input{clock};
  EngineDeps deps{clock, input};
};

void BM_ClickerCycle(benchmark::State& state) {
  Rig rig;
  rig.s.autoClicking = true;
  rig.s.autoLocationMode = static_cast<std::int32_t>(state.range(0));
  std::int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detail::RunClickerCycle(rig.s, rig.deps));
    rig.Trim(++i);
  }
}
BENCHMARK(BM_ClickerCycle)->ArgName("fixedPoint")->Arg(0)->Arg(1);

void BM_KeySpamCycle(benchmark::State& state) {
  Rig rig;
  rig.s.keySpamTargets[1] = 'A';
  rig.s.keySpamTargets[2] = 'B';
  rig.s.keySpamTargetCount = 3;
  rig.s.keySpamChord = state.range(0) != 0;
  rig.s.keySpamming = true;
  detail::KeySpamLocal local;
  std::int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detail::RunKeySpamCycle(rig.s, rig.deps, local));
    rig.Trim(++i);
  }
}
BENCHMARK(BM_KeySpamCycle)->ArgName("chord")->Arg(0)->Arg(1);

// One player step that performs one due event (a key transition).
void BM_PlayerStep(benchmark::State& state) {
  Rig rig;
  rig.s.playing = true;
  std::vector<UnifiedEvent> events(4096);
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].kind = EventKind::Key;
    events[i].vk = 65 + static_cast<std::uint32_t>(i % 2);
    events[i].down = (i / 2) % 2 == 0;
    events[i].time = static_cast<double>(i) * 0.001;
  }
  detail::PlayerPass pass = detail::BeginPass(rig.deps, events);
  detail::HeldInputs held;
  std::int64_t n = 0;
  for (auto _ : state) {
    if (pass.done()) {
      pass.next = 0;
      pass.prevTarget = 0.0;
    }
    const double due = pass.events[pass.next].time;
    benchmark::DoNotOptimize(detail::AdvancePlayer(rig.s, rig.deps, pass, held, 1.0, due));
    rig.Trim(++n);
  }
}
BENCHMARK(BM_PlayerStep);

// One gliding step toward a move still in the future (computes and injects one point).
void BM_PlayerGlideStep(benchmark::State& state) {
  Rig rig;
  rig.s.playing = true;
  rig.input.SetScreen({65536, 65536});
  std::vector<UnifiedEvent> events(2);
  events[1].time = 1.0;
  events[1].x = 1'000'000'000;
  detail::PlayerPass pass = detail::BeginPass(rig.deps, events);
  pass.next = 1;
  detail::HeldInputs held;
  double elapsed = 0.0;
  std::int64_t n = 0;
  for (auto _ : state) {
    elapsed += 1e-7;  // 100 pixels per step: every step injects a new point
    if (elapsed >= 1.0) {
      elapsed = 1e-7;
      pass.next = 1;
      pass.cur = pass.lastSent = {0, 0};
    }
    benchmark::DoNotOptimize(detail::AdvancePlayer(rig.s, rig.deps, pass, held, 1.0, elapsed));
    rig.Trim(++n);
  }
}
BENCHMARK(BM_PlayerGlideStep);

// One captured input appended to the running recording under profilesMutex, as the hooks do.
void BM_EventAppend(benchmark::State& state) {
  Rig rig;
  rig.s.reqRecordToggle = true;
  ProcessRequests(rig.s, rig.deps);
  UnifiedEvent e;
  e.kind = EventKind::MouseMove;
  std::int64_t stamp = rig.s.recordStart;
  for (auto _ : state) {
    e.x = static_cast<std::int32_t>(++stamp);
    benchmark::DoNotOptimize(AppendRecordedEvent(rig.s, e, stamp));
    if ((stamp & 0xFFFFF) == 0) {
      std::lock_guard lock(rig.s.profilesMutex);
      rig.s.profiles[0].events.clear();
    }
  }
}
BENCHMARK(BM_EventAppend);

}  // namespace

BENCHMARK_MAIN();
