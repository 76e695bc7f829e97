#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include "platform/clock.h"

namespace pw::platform {
namespace {

int Fd(const Event& e) { return static_cast<int>(e.native()); }

bool IsReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Consumes an auto-reset event; false when another waiter took the signal first.
bool Consume(int fd) {
  std::uint64_t value = 0;
  return read(fd, &value, sizeof value) == sizeof value;
}

}  // namespace

Event::Event(Mode mode) : mode_(mode) {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::runtime_error("eventfd failed");
  native_ = fd;
}

Event::~Event() {
  if (native_ >= 0) close(static_cast<int>(native_));
}

void Event::Set() {
  // A manual-reset event holds at most one count, so a later Reset clears it with one read.
  if (mode_ == Mode::ManualReset && IsReadable(Fd(*this))) return;
  std::uint64_t one = 1;
  ssize_t r = write(Fd(*this), &one, sizeof one);
  (void)r;
}

void Event::Reset() {
  std::uint64_t value = 0;
  ssize_t r = read(Fd(*this), &value, sizeof value);
  (void)r;
}

bool Event::TryConsume() {
  if (mode_ == Mode::ManualReset) return IsReadable(Fd(*this));
  return Consume(Fd(*this));
}

WaitResult WaitAny(Event& first, Event& second, std::int64_t timeoutNs) {
  const std::int64_t deadline = timeoutNs < 0 ? -1 : SystemClock().Now() + timeoutNs;
  for (;;) {
    pollfd fds[2] = {{Fd(first), POLLIN, 0}, {Fd(second), POLLIN, 0}};
    timespec ts{};
    timespec* tsp = nullptr;
    if (deadline >= 0) {
      std::int64_t left = deadline - SystemClock().Now();
      if (left < 0) left = 0;
      ts.tv_sec = left / kQpcFrequency;
      ts.tv_nsec = left % kQpcFrequency;
      tsp = &ts;
    }
    int n = ppoll(fds, 2, tsp, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Timeout;
    }
    if (n == 0) return WaitResult::Timeout;
    if (fds[0].revents & POLLIN) {
      if (first.TryConsume()) return WaitResult::First;
    }
    if (fds[1].revents & POLLIN) {
      if (second.TryConsume()) return WaitResult::Second;
    }
    // Another waiter consumed the signal: keep waiting for what is left of the time-out.
  }
}

}  // namespace pw::platform
