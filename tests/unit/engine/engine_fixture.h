// A fresh EngineState with its events, one empty profile and the fake platform.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "engine/handlers.h"
#include "engine/tools.h"
#include "fake_platform.h"

namespace pw::test {

struct EngineFixture : testing::Test {
  EngineFixture() {
    CreateEngineEvents(s);
    s.qpcFrequency = platform::kQpcFrequency;
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }

  std::vector<UnifiedEvent>& Events() { return s.profiles[0].events; }
  std::vector<std::uint32_t> Flags() {
    std::vector<std::uint32_t> out;
    for (const auto& r : input.Records()) out.push_back(r.flags);
    return out;
  }
  // True once, if the engine was woken since the last call.
  bool EngineWoken() {
    return platform::WaitAny(*s.engineEvent, *s.quitEvent, 0) == platform::WaitResult::First;
  }

  EngineState s;
  platform::fake::FakeClock clock;
  platform::fake::FakeInput input{clock};
  EngineDeps deps{clock, input};
};

inline UnifiedEvent Ev(EventKind kind, double time, std::int32_t x = 0, std::int32_t y = 0,
                       std::uint32_t flags = 0, std::uint32_t vk = 0, std::uint8_t down = 0) {
  UnifiedEvent e;
  e.kind = kind;
  e.time = time;
  e.x = x;
  e.y = y;
  e.mouseFlags = flags;
  e.vk = vk;
  e.down = down;
  return e;
}
inline UnifiedEvent KeyEv(double time, std::uint32_t vk, bool down) {
  return Ev(EventKind::Key, time, 0, 0, 0, vk, down ? 1 : 0);
}
inline UnifiedEvent MoveEv(double time, std::int32_t x, std::int32_t y) {
  return Ev(EventKind::MouseMove, time, x, y);
}
inline UnifiedEvent ButtonEv(double time, std::uint32_t flags, std::int32_t x = 0,
                             std::int32_t y = 0, std::uint32_t vk = 0) {
  return Ev(EventKind::MouseButton, time, x, y, flags, vk);
}

}  // namespace pw::test
