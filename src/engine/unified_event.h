// One recorded input event: written by the recorder, replayed by the player, stored in the
// session and macro files, read by the scanner. Header-only so that the scanner needs nothing
// else of the engine.
#pragma once

#include <cstdint>

namespace pw {

enum class EventKind : std::uint32_t {
  MouseMove = 0,
  MouseDelta = 1,
  MouseButton = 2,
  Key = 3,
  Wheel = 4,
  ToolToggle = 5,
};

// Members that do not apply to the kind stay 0, so two records compare equal member by member.
struct UnifiedEvent {
  EventKind kind = EventKind::MouseMove;
  double time = 0.0;   // seconds from the start of the recording
  std::int32_t x = 0;  // MouseMove/MouseButton: screen x; MouseDelta: raw dx
  std::int32_t y = 0;
  std::uint32_t mouseFlags = 0;  // MouseButton: 2/4 left, 8/16 right, 32/64 middle, 128/256 X
  std::uint32_t vk = 0;   // Key: virtual key; MouseButton X: 5/6; ToolToggle: 1 clicker, 2 spammer
  std::uint8_t down = 0;  // Key: 1 press; ToolToggle: 1 switched on
  std::int32_t wheelDelta = 0;  // Wheel: signed delta (120 per notch)

  bool operator==(const UnifiedEvent&) const = default;
};

}  // namespace pw
