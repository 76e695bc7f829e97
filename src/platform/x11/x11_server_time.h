// The X server's event times on our clock. Pure arithmetic, one thread (the input thread).
#pragma once

#include <cstdint>

namespace pw::platform::x11 {

// Maps the X server's event times (milliseconds on the server's clock, 32 bits) onto our
// clock. The offset is the smallest "read at - server time" seen: the reading of an event with
// no delay. An event read late (the thread was not running, the server sent a batch) is
// stamped from its server time instead of from the moment it was read; one read promptly keeps
// the finer time of reading.
class ServerTimeMap {
 public:
  std::int64_t Stamp(unsigned long serverMs, std::int64_t readAt) {
    if (!started_) {
      started_ = true;
      lastMs_ = static_cast<std::uint32_t>(serverMs);
      serverNs_ = 0;
      offset_ = readAt;
    } else {
      // Wraps every 49.7 days; the difference of two 32-bit times survives it.
      const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(serverMs) - lastMs_);
      lastMs_ = static_cast<std::uint32_t>(serverMs);
      serverNs_ += static_cast<std::int64_t>(delta) * 1'000'000;
    }
    const std::int64_t sample = readAt - serverNs_;
    // A server clock that fell behind ours by a whole second (another machine's clock, a
    // server restarted) is anchored afresh rather than trusted.
    if (sample < offset_ || sample - offset_ > kReanchorNs) offset_ = sample;
    const std::int64_t mapped = serverNs_ + offset_;
    // The server truncates to the millisecond: an event read within that window was read
    // promptly and its reading time is the finer stamp.
    const std::int64_t stamp = readAt - mapped <= kPromptNs ? readAt : mapped + kPromptNs / 2;
    // Events arrive in the order they happened: one read late never goes before the one
    // stamped ahead of it (a prompt reading late in the same server millisecond).
    last_ = stamp > last_ ? stamp : last_;
    return last_;
  }

 private:
  static constexpr std::int64_t kPromptNs = 1'500'000;
  static constexpr std::int64_t kReanchorNs = 1'000'000'000;
  bool started_ = false;
  std::uint32_t lastMs_ = 0;
  std::int64_t serverNs_ = 0;  // server time since the first event, unwrapped
  std::int64_t offset_ = 0;
  std::int64_t last_ = INT64_MIN;  // the stamp given last
};

}  // namespace pw::platform::x11
