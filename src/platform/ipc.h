// The local message channel between the main process and its panel processes.
//
// A connection-oriented, message-preserving local socket at a path in the private runtime
// folder. Messages keep their boundaries; a message longer than the reader's limit is reported
// as such instead of being cut. Nothing here decides who may talk: callers ask the questions
// about the peer below (a POSIX backend answers them from the peer's uid and /proc, a Windows
// one from its SID and image path; no such identity leaves the backend).
//
// Threads: a listener or connection belongs to one thread at a time. Closing is destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"

namespace pw::platform {

class IpcConnection {
 public:
  enum class ReadStatus { Message, Closed, TooLong, Quit, Error };

  virtual ~IpcConnection() = default;
  // About the process at the other end, as the system recorded it when the connection was
  // made; false whenever the system cannot tell.
  virtual bool PeerIsSameUser() const = 0;        // it runs as this process's user
  virtual bool PeerIsSameExecutable() const = 0;  // it runs this process's executable file
  // Its process id, for messages and tests; -1 when unknown.
  virtual int PeerPid() const = 0;
  // Waits for the next whole message or for `quit`. A message of more than `maxBytes` bytes is
  // consumed and reported as TooLong with `out` empty.
  virtual ReadStatus Read(std::string& out, std::size_t maxBytes, Event& quit) = 0;
  // Sends one message without waiting; false when it could not be sent whole at once.
  virtual bool Send(std::string_view message) = 0;
};

class IpcListener {
 public:
  enum class AcceptStatus { Connected, Quit, Error };

  virtual ~IpcListener() = default;
  // Waits for the next client or for `quit`; clients that connect meanwhile queue up.
  virtual AcceptStatus Accept(Event& quit, std::unique_ptr<IpcConnection>& out) = 0;
};

enum class ListenError { None, InUse, Failed };

// Creates the socket at `path` with mode 0600. A socket there that nobody answers on (left by a
// run that crashed) is replaced; one that a live process answers on is left alone (InUse), and
// so is anything that is not a socket (Failed). The socket file is removed when the listener is
// destroyed, unless it has been replaced meanwhile.
std::unique_ptr<IpcListener> ListenIpc(const std::string& path, ListenError* error = nullptr);

// Connects: null at once when no server listens at `path`; a full queue is waited out for up to
// a second (a burst of commands from several panels) before it counts as a failure too.
std::unique_ptr<IpcConnection> ConnectIpc(const std::string& path);

}  // namespace pw::platform
