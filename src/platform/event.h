// Signalable events and the two-event wait every worker loop uses.
//
// An Event is either manual-reset (stays signalled until Reset) or auto-reset (the wait that
// returns it consumes the signal; signalling twice before a wait still wakes it once).
// Set, Reset and WaitAny are safe from any thread. Destruction must not race with use.
#pragma once

#include <cstdint>
#include <memory>

namespace pw::platform {

class Event {
 public:
  enum class Mode { ManualReset, AutoReset };

  explicit Event(Mode mode);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True if signalled; consumes the signal of an auto-reset event.
  bool TryConsume();
  Mode mode() const { return mode_; }
  std::intptr_t native() const { return native_; }

 private:
  Mode mode_;
  std::intptr_t native_ = -1;
};

enum class WaitResult { First, Second, Timeout };

// Waits until `first` or `second` is signalled or the time-out (nanoseconds; negative: none)
// passes. When both are signalled `first` wins. An auto-reset event is consumed by the wait that
// returns it.
WaitResult WaitAny(Event& first, Event& second, std::int64_t timeoutNs);

}  // namespace pw::platform
