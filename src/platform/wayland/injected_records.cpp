#include "injected_records.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "evdev_keys.h"

namespace pw::platform::wayland {

std::uint16_t InjectedKeyCodeOf(std::uint32_t vk) {
  if (vk >= 1 && vk <= 6 && vk != 3) return 0;  // 3 (Cancel) is a key
  return EvdevKeyOfVk(vk);
}

std::vector<ButtonChange> ButtonChangesOf(const InputRecord& r) {
  const std::uint16_t side = r.mouseData == 2 ? BTN_EXTRA : BTN_SIDE;
  const struct {
    std::uint32_t flag;
    ButtonChange change;
  } kChanges[] = {
      {kMouseLeftDown, {BTN_LEFT, true}},
      {kMouseLeftUp, {BTN_LEFT, false}},
      {kMouseRightDown, {BTN_RIGHT, true}},
      {kMouseRightUp, {BTN_RIGHT, false}},
      {kMouseMiddleDown, {BTN_MIDDLE, true}},
      {kMouseMiddleUp, {BTN_MIDDLE, false}},
      {kMouseXDown, {side, true}},
      {kMouseXUp, {side, false}},
  };
  std::vector<ButtonChange> out;
  for (const auto& c : kChanges) {
    if (r.flags & c.flag) out.push_back(c.change);
  }
  return out;
}

std::int32_t TakeWheelNotches(std::int32_t& remainder, std::int32_t delta) {
  constexpr std::int32_t kWheelStep = 120;
  remainder += delta;
  const std::int32_t notches = remainder / kWheelStep;
  remainder -= notches * kWheelStep;
  return notches;
}

std::int32_t PixelOfNormalised(std::int32_t normalised, std::int32_t size) {
  if (size <= 0) return 0;
  const std::int64_t scaled = static_cast<std::int64_t>(normalised) * size;
  return std::clamp(static_cast<std::int32_t>((scaled + 32768) / 65536), 0, size - 1);
}

}  // namespace pw::platform::wayland
