// The click sequence: a short list of points, each with its own button, kept in atomics like
// the key-spammer targets so that the auto-clicker reads it without a lock.
#include <algorithm>

#include "engine/engine.h"

namespace pw {
namespace {

constexpr std::int64_t kCoordLimit = std::int64_t{1} << 27;
constexpr std::uint64_t kCoordMask = (std::uint64_t{1} << 28) - 1;

std::int32_t ClampCoord(std::int32_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit - 1));
}

std::int32_t SignExtend28(std::uint64_t bits) {
  const std::int64_t v = static_cast<std::int64_t>(bits & kCoordMask);
  return static_cast<std::int32_t>(v >= kCoordLimit ? v - 2 * kCoordLimit : v);
}

bool ValidButton(std::int32_t button) { return button >= 0 && button <= 2; }

}  // namespace

std::uint64_t PackSequencePoint(const SequencePoint& p) {
  const auto x =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(ClampCoord(p.x))) & kCoordMask;
  const auto y =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(ClampCoord(p.y))) & kCoordMask;
  const auto b = static_cast<std::uint64_t>(std::clamp(p.button, 0, 255));
  return x | (y << 28) | (b << 56);
}

SequencePoint UnpackSequencePoint(std::uint64_t packed) {
  return {SignExtend28(packed), SignExtend28(packed >> 28),
          static_cast<std::int32_t>(packed >> 56)};
}

std::vector<SequencePoint> ClickSequence(const EngineState& s) {
  const int n = std::clamp(s.clickSequenceCount.load(), 0, kClickSequenceCap);
  std::vector<SequencePoint> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out.push_back(UnpackSequencePoint(s.clickSequence[static_cast<std::size_t>(i)].load()));
  }
  return out;
}

bool AppendSequencePoint(EngineState& s, const SequencePoint& p) {
  const int n = s.clickSequenceCount.load();
  if (!ValidButton(p.button) || n < 0 || n >= kClickSequenceCap) return false;
  s.clickSequence[static_cast<std::size_t>(n)] = PackSequencePoint(p);
  s.clickSequenceCount = n + 1;
  return true;
}

void RemoveSequencePointAt(EngineState& s, int index) {
  const int n = std::clamp(s.clickSequenceCount.load(), 0, kClickSequenceCap);
  if (index < 0 || index >= n) return;
  // Shorten first: a reader then never reaches past the points that stay.
  s.clickSequenceCount = n - 1;
  for (int i = index; i + 1 < n; ++i) {
    s.clickSequence[static_cast<std::size_t>(i)] =
        s.clickSequence[static_cast<std::size_t>(i + 1)].load();
  }
}

bool SetSequencePointButton(EngineState& s, int index, std::int32_t button) {
  const int n = std::clamp(s.clickSequenceCount.load(), 0, kClickSequenceCap);
  if (index < 0 || index >= n || !ValidButton(button)) return false;
  SequencePoint p = UnpackSequencePoint(s.clickSequence[static_cast<std::size_t>(index)].load());
  p.button = button;
  s.clickSequence[static_cast<std::size_t>(index)] = PackSequencePoint(p);
  return true;
}

void SetClickSequence(EngineState& s, const std::vector<SequencePoint>& points) {
  s.clickSequenceCount = 0;
  for (const SequencePoint& p : points) AppendSequencePoint(s, p);
}

}  // namespace pw
