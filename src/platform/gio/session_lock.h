// Session lock notices over D-Bus, for the desktops whose session is run by logind and a
// screensaver (X11 and Wayland on Linux). The watch is polled by the input thread's own loop:
// Prepare adds the D-Bus descriptors to its poll set, Dispatch runs what became ready. No GLib
// type leaves platform/gio. One thread only (the one that made it).
#pragma once

#include <poll.h>

#include <memory>
#include <vector>

namespace pw::platform::gio {

class SessionLockWatch {
 public:
  SessionLockWatch();
  ~SessionLockWatch();
  SessionLockWatch(const SessionLockWatch&) = delete;
  SessionLockWatch& operator=(const SessionLockWatch&) = delete;

  // Appends the descriptors the D-Bus context waits on to `fds` and lowers `timeoutMs` (-1:
  // none) to its own next time-out.
  void Prepare(std::vector<pollfd>& fds, int& timeoutMs);
  // Runs the callbacks that became ready; the lock (true) and unlock (false) notices since the
  // last call, in arrival order.
  std::vector<bool> Dispatch(const std::vector<pollfd>& fds);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pw::platform::gio
