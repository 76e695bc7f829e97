// Kernel events. WaitAny waits on the two events and, for a time-out, on the thread's
// high-resolution timer, so time-outs are as fine as the timer and not rounded to
// WaitForMultipleObjects' milliseconds. WaitForMultipleObjects returns the lowest signalled
// index and consumes only that auto-reset event, which gives "first wins" and "the wait that
// returns an event consumes it" directly.
#include <windows.h>

#include <stdexcept>

#include "platform/clock.h"
#include "platform/event.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

constexpr DWORD kCreateWaitableTimerHighResolution = 0x00000002;

HANDLE H(const Event& e) { return reinterpret_cast<HANDLE>(e.native()); }

HANDLE WaitTimer() {
  struct Owner {
    win32::UniqueHandle timer;
    Owner() {
      HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, kCreateWaitableTimerHighResolution,
                                        TIMER_ALL_ACCESS);
      if (!h) h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
      timer.reset(h);
    }
  };
  thread_local Owner owner;
  return owner.timer.get();
}

}  // namespace

Event::Event(Mode mode) : mode_(mode) {
  HANDLE h = CreateEventW(nullptr, mode == Mode::ManualReset ? TRUE : FALSE, FALSE, nullptr);
  if (!h) throw std::runtime_error("CreateEvent failed");
  native_ = reinterpret_cast<std::intptr_t>(h);
}

Event::~Event() {
  if (native_ != -1) CloseHandle(H(*this));
}

void Event::Set() { SetEvent(H(*this)); }

void Event::Reset() { ResetEvent(H(*this)); }

bool Event::TryConsume() { return WaitForSingleObject(H(*this), 0) == WAIT_OBJECT_0; }

WaitResult WaitAny(Event& first, Event& second, std::int64_t timeoutNs) {
  HANDLE handles[3] = {H(first), H(second), nullptr};
  DWORD count = 2;
  DWORD ms = INFINITE;
  if (timeoutNs == 0) {
    ms = 0;
  } else if (timeoutNs > 0) {
    HANDLE timer = WaitTimer();
    LARGE_INTEGER due{};
    due.QuadPart = -((timeoutNs + 99) / 100);
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      handles[count++] = timer;
    } else {
      ms = static_cast<DWORD>((timeoutNs + 999'999) / 1'000'000);
    }
  }
  const DWORD r = WaitForMultipleObjects(count, handles, FALSE, ms);
  if (count == 3 && r != WAIT_OBJECT_0 + 2) CancelWaitableTimer(handles[2]);
  if (r == WAIT_OBJECT_0) return WaitResult::First;
  if (r == WAIT_OBJECT_0 + 1) return WaitResult::Second;
  return WaitResult::Timeout;
}

}  // namespace pw::platform
