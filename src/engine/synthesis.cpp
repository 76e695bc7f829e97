// The injected records. Other programs, the recorder and the hotkey matcher all see exactly
// these forms, so they are built in one place.
#include <algorithm>

#include "engine/tools.h"

namespace pw {

void SendAbsoluteMove(platform::Input& input, std::int32_t x, std::int32_t y) {
  const platform::ScreenSize size = input.PrimaryScreenSize();
  // Without a screen there is nowhere to move to (and nothing to divide by).
  if (size.width <= 0 || size.height <= 0) return;
  // 64-bit so that points far off the screen cannot overflow; within the screen the result is
  // the 32-bit x * 65536 / width, truncated toward zero.
  auto norm = [](std::int32_t v, std::int32_t extent) {
    const std::int64_t n = static_cast<std::int64_t>(v) * 65536 / extent;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
  };
  input.Send(detail::MouseRecord(platform::kMouseMove | platform::kMouseAbsolute,
                                 norm(x, size.width), norm(y, size.height)));
}

void SendKey(platform::Input& input, std::uint32_t vk, bool press) {
  input.Send(detail::KeyRecord(input.ScanCodeOf(vk), detail::IsExtendedKey(vk), press));
}

}  // namespace pw

namespace pw::detail {

platform::InputRecord MouseRecord(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                                  std::uint32_t mouseData) {
  platform::InputRecord r;
  r.type = platform::InputType::Mouse;
  r.flags = flags;
  r.dx = dx;
  r.dy = dy;
  r.mouseData = mouseData;
  return r;
}

bool IsExtendedKey(std::uint32_t vk) { return (vk >= 33 && vk <= 40) || vk == 45 || vk == 46; }

platform::InputRecord KeyRecord(std::uint16_t scanCode, bool extended, bool press) {
  platform::InputRecord r;
  r.type = platform::InputType::Keyboard;
  r.flags = platform::kKeyScanCode | (press ? 0u : platform::kKeyUp) |
            (extended ? platform::kKeyExtended : 0u);
  r.vk = 0;
  r.scanCode = scanCode;
  return r;
}

void ReleaseKeySpamTargets(EngineState& s, platform::Input& input) {
  const int n = std::min(s.keySpamTargetCount.load(), kKeySpamSlots);
  for (int i = 0; i < n; ++i) SendKey(input, s.keySpamTargets[static_cast<std::size_t>(i)], false);
}

}  // namespace pw::detail
