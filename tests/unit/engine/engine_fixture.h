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
  // The screen pixels of the absolute moves sent, back from their 0..65535 normalisation
  // (x * 65536 / width truncated: the pixel is the smallest x that gives it).
  std::vector<platform::Point> AbsoluteMoves() {
    std::vector<platform::Point> out;
    const auto size = input.PrimaryScreenSize();
    auto back = [](std::int32_t n, std::int32_t extent) {
      return static_cast<std::int32_t>((static_cast<std::int64_t>(n) * extent + 65535) / 65536);
    };
    for (const auto& r : input.Records()) {
      if (r.flags & platform::kMouseAbsolute)
        out.push_back({back(r.dx, size.width), back(r.dy, size.height)});
    }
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
