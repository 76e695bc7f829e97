// Events of the in-memory system tier: one lock and one condition variable for every event of
// the process, so a wait on two events needs no wiring between them.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/event.h"

namespace pw::platform {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::condition_variable& Changed() {
  static std::condition_variable cv;
  return cv;
}

struct State {
  bool signalled = false;  // guarded by Lock()
};

State& Of(const Event& e) { return *reinterpret_cast<State*>(e.native()); }

// Called with Lock() held.
bool TakeLocked(Event& e) {
  State& s = Of(e);
  if (!s.signalled) return false;
  if (e.mode() == Event::Mode::AutoReset) s.signalled = false;
  return true;
}

}  // namespace

Event::Event(Mode mode) : mode_(mode) { native_ = reinterpret_cast<std::intptr_t>(new State); }

Event::~Event() { delete reinterpret_cast<State*>(native_); }

void Event::Set() {
  {
    std::lock_guard lock(Lock());
    Of(*this).signalled = true;
  }
  Changed().notify_all();
}

void Event::Reset() {
  std::lock_guard lock(Lock());
  Of(*this).signalled = false;
}

bool Event::TryConsume() {
  std::lock_guard lock(Lock());
  return TakeLocked(*this);
}

WaitResult WaitAny(Event& first, Event& second, std::int64_t timeoutNs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::nanoseconds(timeoutNs < 0 ? 0 : timeoutNs);
  std::unique_lock lock(Lock());
  for (;;) {
    if (TakeLocked(first)) return WaitResult::First;
    if (TakeLocked(second)) return WaitResult::Second;
    if (timeoutNs < 0) {
      Changed().wait(lock);
    } else if (Changed().wait_until(lock, deadline) == std::cv_status::timeout) {
      if (TakeLocked(first)) return WaitResult::First;
      if (TakeLocked(second)) return WaitResult::Second;
      return WaitResult::Timeout;
    }
  }
}

}  // namespace pw::platform
