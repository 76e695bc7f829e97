// The message channel on a SOCK_SEQPACKET Unix socket: message boundaries are kept, the peer's
// credentials come from SO_PEERCRED, and MSG_TRUNC tells a reader how long a message really was.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/posix/unique_fd.h"
#include "platform/process.h"
#include "platform/system.h"

namespace pw::platform {
namespace {

// Clients that may wait to be accepted: panels send each command on a connection of its own,
// and a burst of them must find room.
constexpr int kBacklog = 128;
// How long a client waits for room in a full queue before it gives up.
constexpr auto kFullQueueWait = std::chrono::seconds(1);

using Fd = UniqueFd;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// 0: `fd` is readable; 1: `quit` is signalled; -1: error. A signalled quit wins.
int WaitReadable(int fd, Event& quit) {
  pollfd fds[2] = {{static_cast<int>(quit.native()), POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    const int r = poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (fds[0].revents & POLLIN) return 1;
    if (fds[1].revents) return 0;
  }
}

class SocketConnection final : public IpcConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}

  bool PeerIsSameUser() const override {
    const auto cred = Credentials();
    return cred && cred->uid == getuid();
  }

  bool PeerIsSameExecutable() const override {
    const auto cred = Credentials();
    if (!cred) return false;
    const std::string own = ExecutablePath();
    return !own.empty() && own == ExecutablePathOfProcess(cred->pid);
  }

  int PeerPid() const override {
    const auto cred = Credentials();
    return cred ? cred->pid : -1;
  }

  // The peer as the kernel recorded it when the connection was made.
  std::optional<ucred> Credentials() const {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        cred.pid <= 0) {
      return std::nullopt;
    }
    return cred;
  }

  ReadStatus Read(std::string& out, std::size_t maxBytes, Event& quit) override {
    out.clear();
    for (;;) {
      const int w = WaitReadable(fd_.get(), quit);
      if (w == 1) return ReadStatus::Quit;
      if (w < 0) return ReadStatus::Error;
      buffer_.resize(maxBytes + 1);
      // MSG_TRUNC makes recv return the message's full length even when it did not fit.
      const ssize_t n = recv(fd_.get(), buffer_.data(), buffer_.size(), MSG_TRUNC | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n < 0) return ReadStatus::Error;
      if (n == 0) return ReadStatus::Closed;
      if (static_cast<std::size_t>(n) > maxBytes) return ReadStatus::TooLong;
      out.assign(buffer_.data(), static_cast<std::size_t>(n));
      return ReadStatus::Message;
    }
  }

  bool Send(std::string_view message) override {
    const ssize_t n = send(fd_.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n >= 0 && static_cast<std::size_t>(n) == message.size();
  }

 private:
  Fd fd_;
  std::vector<char> buffer_;
};

class SocketListener final : public IpcListener {
 public:
  SocketListener(int fd, std::string path, dev_t dev, ino_t ino)
      : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}

  ~SocketListener() override {
    // Only our own socket file goes; a later server may have put its own there.
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      unlink(path_.c_str());
    }
  }

  AcceptStatus Accept(Event& quit, std::unique_ptr<IpcConnection>& out) override {
    for (;;) {
      const int w = WaitReadable(fd_.get(), quit);
      if (w == 1) return AcceptStatus::Quit;
      if (w < 0) return AcceptStatus::Error;
      const int c = accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        out = std::make_unique<SocketConnection>(c);
        return AcceptStatus::Connected;
      }
      // A client that gave up before we took it, or a signal: wait again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      return AcceptStatus::Error;
    }
  }

 private:
  Fd fd_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
};

// True when a live process accepts connections (or queues them) at `addr`.
bool SomeoneListens(const sockaddr_un& addr) {
  Fd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (probe.get() < 0) return true;  // cannot tell: leave it alone
  if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  return errno != ECONNREFUSED;
}

}  // namespace

std::unique_ptr<IpcListener> ListenIpc(const std::string& path, ListenError* error) {
  auto fail = [error](ListenError e) -> std::unique_ptr<IpcListener> {
    if (error) *error = e;
    return nullptr;
  };
  if (error) *error = ListenError::None;
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return fail(ListenError::Failed);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(ListenError::Failed);
  Fd guard(fd);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE) return fail(ListenError::Failed);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
      return fail(ListenError::Failed);
    }
    if (SomeoneListens(addr)) return fail(ListenError::InUse);
    // Left by a run that ended without removing it. Only one main process runs at a time (the
    // single-instance lock), so nobody else is about to bind it.
    if (unlink(path.c_str()) != 0) return fail(ListenError::Failed);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      return fail(errno == EADDRINUSE ? ListenError::InUse : ListenError::Failed);
    }
  }
  struct stat st {};
  // The runtime folder is already closed to others; the socket is too.
  if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 ||
      listen(fd, kBacklog) != 0) {
    unlink(path.c_str());
    return fail(ListenError::Failed);
  }
  return std::make_unique<SocketListener>(guard.release(), path, st.st_dev, st.st_ino);
}

std::unique_ptr<IpcConnection> ConnectIpc(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return nullptr;
  const auto end = std::chrono::steady_clock::now() + kFullQueueWait;
  for (;;) {
    Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return nullptr;
    // Non-blocking, so that nothing here waits without a limit: no server fails at once, and
    // a full queue (EAGAIN) is tried again for a moment rather than losing the command.
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      return std::make_unique<SocketConnection>(fd.release());
    }
    if (errno != EAGAIN || std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace pw::platform
