// The message channel on named pipes in message mode. A pipe's name comes from the path the
// core asks for: the name's last part, and, for a path outside the runtime folder, a number for
// its folder so that separate folders (tests) get separate pipes. Only this user, SYSTEM and the
// Administrators may open it (a DACL, remote clients refused); the peer's process id comes from
// GetNamedPipeClientProcessId / GetNamedPipeServerProcessId and its user from its token.
#include <windows.h>

#include <cstring>
#include <iterator>
#include <list>
#include <vector>

#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/update_files.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

using win32::Own;
using win32::UniqueHandle;

// Instances kept waiting for clients: clients that connect while the server reads from another
// one find a free instance instead of ERROR_PIPE_BUSY.
constexpr int kBacklog = 8;
// Room for many messages of the channel's size (511 bytes at most, which the reader enforces):
// a sender never waits while the other side is busy for a moment, as with a local socket's
// buffer on Linux.
constexpr DWORD kBufferBytes = 64 * 1024;

std::wstring PipeNameFor(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
  std::wstring name = L"\\\\.\\pipe\\" + win32::Widen(base);
  if (!folder.empty() && folder != RuntimeDir()) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : folder) {
      h ^= c;
      h *= 16777619u;
    }
    wchar_t hex[16];
    swprintf(hex, 16, L"-%08x", h);
    name += hex;
  }
  return name;
}

// Waits for the overlapped operation or for `quit`. 1: quit; 0: done; -1: error.
int WaitIo(HANDLE io, Event& quit) {
  HANDLE handles[2] = {reinterpret_cast<HANDLE>(quit.native()), io};
  const DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) return 1;
  if (r == WAIT_OBJECT_0 + 1) return 0;
  return -1;
}

// Abandons a pending operation and waits until the system no longer uses its buffer.
void CancelAndDrain(HANDLE pipe, OVERLAPPED& ov) {
  CancelIoEx(pipe, &ov);
  DWORD n = 0;
  GetOverlappedResult(pipe, &ov, &n, TRUE);
}

class PipeConnection final : public IpcConnection {
 public:
  PipeConnection(HANDLE pipe, bool serverSide)
      : pipe_(pipe), serverSide_(serverSide), io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  // The SIDs of the two processes' users, compared whole.
  bool PeerIsSameUser() const override {
    const int pid = PeerPid();
    return pid > 0 && win32::ProcessRunsAsCurrentUser(static_cast<DWORD>(pid));
  }

  bool PeerIsSameExecutable() const override {
    const int pid = PeerPid();
    const std::string own = ExecutablePath();
    return pid > 0 && win32::SameExecutablePath(own, ExecutablePathOfProcess(pid));
  }

  int PeerPid() const override {
    ULONG pid = 0;
    const BOOL ok = serverSide_ ? GetNamedPipeClientProcessId(pipe_.get(), &pid)
                                : GetNamedPipeServerProcessId(pipe_.get(), &pid);
    return ok && pid != 0 ? static_cast<int>(pid) : -1;
  }

  ReadStatus Read(std::string& out, std::size_t maxBytes, Event& quit) override {
    out.clear();
    if (!io_) return ReadStatus::Error;
    buffer_.resize(maxBytes + 1);
    DWORD got = 0;
    const DWORD err = ReadOne(buffer_.data(), static_cast<DWORD>(buffer_.size()), got, quit);
    if (err == ERROR_OPERATION_ABORTED) return ReadStatus::Quit;
    if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA) {
      return ReadStatus::Closed;
    }
    if (err == ERROR_MORE_DATA) {
      // Consume the rest of the message so that the next read starts at a boundary.
      DWORD more = 0;
      DWORD e2 = ERROR_MORE_DATA;
      while (e2 == ERROR_MORE_DATA) {
        e2 = ReadOne(buffer_.data(), static_cast<DWORD>(buffer_.size()), more, quit);
      }
      if (e2 == ERROR_OPERATION_ABORTED) return ReadStatus::Quit;
      return e2 == ERROR_SUCCESS ? ReadStatus::TooLong : ReadStatus::Error;
    }
    if (err != ERROR_SUCCESS) return ReadStatus::Error;
    if (got > maxBytes) return ReadStatus::TooLong;
    out.assign(buffer_.data(), got);
    return ReadStatus::Message;
  }

  ~PipeConnection() override {
    // A write the peer never took is abandoned; the system must be done with its record
    // before the record goes.
    if (writePending_ && !HasOverlappedIoCompleted(&write_->ov)) {
      CancelIoEx(pipe_.get(), &write_->ov);
      if (WaitForSingleObject(write_->done.get(), 1000) != WAIT_OBJECT_0) {
        // Still in the system's hands: its record outlives this connection.
        (void)write_.release();
      }
    }
  }

  bool Send(std::string_view message) override {
    if (!write_ || !write_->done) return false;
    // One message at a time: an earlier one the peer has not taken yet blocks this one.
    if (writePending_ && !HasOverlappedIoCompleted(&write_->ov)) return false;
    writePending_ = false;
    write_->data.assign(message);
    write_->ov = OVERLAPPED{};
    write_->ov.hEvent = write_->done.get();
    ResetEvent(write_->done.get());
    DWORD n = 0;
    if (WriteFile(pipe_.get(), write_->data.data(), static_cast<DWORD>(write_->data.size()), &n,
                  &write_->ov)) {
      return n == message.size();
    }
    if (GetLastError() != ERROR_IO_PENDING) return false;
    // A message larger than the pipe's buffer waits until the peer reads; the peer is given a
    // moment, then the message is left to go through whole whenever it does (a message pipe
    // never delivers part of one), and the caller hears that it was not sent at once.
    if (WaitForSingleObject(write_->done.get(), 50) == WAIT_OBJECT_0) {
      return GetOverlappedResult(pipe_.get(), &write_->ov, &n, FALSE) && n == message.size();
    }
    writePending_ = true;
    return false;
  }

 private:
  // One overlapped ReadFile; ERROR_OPERATION_ABORTED when `quit` came first.
  DWORD ReadOne(char* data, DWORD size, DWORD& got, Event& quit) {
    OVERLAPPED ov{};
    ov.hEvent = io_.get();
    ResetEvent(io_.get());
    got = 0;
    if (ReadFile(pipe_.get(), data, size, &got, &ov)) return ERROR_SUCCESS;
    DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) return err;
    const int w = WaitIo(io_.get(), quit);
    if (w != 0) {
      CancelAndDrain(pipe_.get(), ov);
      return w == 1 ? ERROR_OPERATION_ABORTED : ERROR_GEN_FAILURE;
    }
    if (GetOverlappedResult(pipe_.get(), &ov, &got, FALSE)) return ERROR_SUCCESS;
    return GetLastError();
  }

  struct PendingWrite {
    OVERLAPPED ov{};
    UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::string data;
  };

  UniqueHandle pipe_;
  bool serverSide_;
  UniqueHandle io_;
  std::vector<char> buffer_;
  // Heap-held: the system may still write into it after the connection is gone.
  std::unique_ptr<PendingWrite> write_ = std::make_unique<PendingWrite>();
  bool writePending_ = false;
};

HANDLE CreateInstance(const std::wstring& name, bool first, SECURITY_ATTRIBUTES* sa) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return CreateNamedPipeW(
      name.c_str(), openMode,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, sa);
}

class PipeListener final : public IpcListener {
 public:
  PipeListener(std::wstring name, win32::UniqueSecurityDescriptor sd)
      : name_(std::move(name)), sd_(std::move(sd)) {}

  // The first instance is made by ListenIpc (it tells whether the name is taken).
  bool Start(HANDLE firstInstance) {
    if (!Arm(firstInstance)) return false;
    for (int i = 1; i < kBacklog; ++i) {
      HANDLE h = CreateInstance(name_, false, Attributes());
      if (h == INVALID_HANDLE_VALUE || !Arm(h)) break;
    }
    return true;
  }

  ~PipeListener() override {
    for (Pending& p : pending_) CancelAndDrain(p.pipe.get(), p.ov);
  }

  AcceptStatus Accept(Event& quit, std::unique_ptr<IpcConnection>& out) override {
    for (;;) {
      std::vector<HANDLE> handles{reinterpret_cast<HANDLE>(quit.native())};
      for (Pending& p : pending_) handles.push_back(p.event.get());
      if (handles.size() == 1) return AcceptStatus::Error;
      const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                             FALSE, INFINITE);
      if (r == WAIT_OBJECT_0) return AcceptStatus::Quit;
      if (r < WAIT_OBJECT_0 + 1 || r >= WAIT_OBJECT_0 + handles.size()) {
        return AcceptStatus::Error;
      }
      auto it = std::next(pending_.begin(), static_cast<std::ptrdiff_t>(r - WAIT_OBJECT_0 - 1));
      DWORD n = 0;
      const bool ok = it->connected || GetOverlappedResult(it->pipe.get(), &it->ov, &n, FALSE);
      UniqueHandle pipe = std::move(it->pipe);
      pending_.erase(it);
      // A fresh instance takes the place of the one that is now a connection.
      HANDLE next = CreateInstance(name_, false, Attributes());
      if (next != INVALID_HANDLE_VALUE) Arm(next);
      if (!ok) continue;  // a client that gave up before we took it
      out = std::make_unique<PipeConnection>(pipe.release(), true);
      return AcceptStatus::Connected;
    }
  }

 private:
  struct Pending {
    UniqueHandle pipe;
    UniqueHandle event;
    OVERLAPPED ov{};
    bool connected = false;
  };

  SECURITY_ATTRIBUTES* Attributes() {
    sa_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), sd_.get(), FALSE};
    return &sa_;
  }

  bool Arm(HANDLE pipe) {
    Pending& q = pending_.emplace_back();
    q.pipe.reset(pipe);
    q.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!q.event) {
      pending_.pop_back();
      return false;
    }
    q.ov.hEvent = q.event.get();
    if (ConnectNamedPipe(q.pipe.get(), &q.ov)) {
      q.connected = true;
      SetEvent(q.event.get());
      return true;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_PIPE_CONNECTED) {
      q.connected = true;
      SetEvent(q.event.get());
      return true;
    }
    if (err == ERROR_IO_PENDING) return true;
    pending_.pop_back();
    return false;
  }

  std::wstring name_;
  win32::UniqueSecurityDescriptor sd_;
  SECURITY_ATTRIBUTES sa_{};
  // A list: the system writes into each OVERLAPPED while its connect is pending, so the records
  // must never move.
  std::list<Pending> pending_;
};

}  // namespace

std::wstring win32::PipeName(const std::string& path) { return PipeNameFor(path); }

std::unique_ptr<IpcListener> ListenIpc(const std::string& path, ListenError* error) {
  auto fail = [error](ListenError e) -> std::unique_ptr<IpcListener> {
    if (error) *error = e;
    return nullptr;
  };
  if (error) *error = ListenError::None;
  if (path.empty()) return fail(ListenError::Failed);
  const std::wstring name = PipeNameFor(path);
  auto sd = win32::PipeSecurityDescriptor(win32::ProcessIsHighIntegrity());
  if (!sd) return fail(ListenError::Failed);
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  // A pipe disappears with the last process holding it, so a name in use has a live server.
  // FIRST_PIPE_INSTANCE refuses to join it; asking first whether any instance exists (without
  // connecting to it) covers systems that do not honour that flag.
  if (WaitNamedPipeW(name.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT) {
    return fail(ListenError::InUse);
  }
  HANDLE first = CreateInstance(name, true, &sa);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    return fail(err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY ? ListenError::InUse
                                                                     : ListenError::Failed);
  }
  auto listener = std::make_unique<PipeListener>(name, std::move(sd));
  if (!listener->Start(first)) return fail(ListenError::Failed);
  return listener;
}

std::unique_ptr<IpcConnection> ConnectIpc(const std::string& path) {
  if (path.empty()) return nullptr;
  const std::wstring name = PipeNameFor(path);
  // Identification only: the server may learn who we are, never act as us.
  HANDLE h =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;  // none there, or every instance busy
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(h, &mode, nullptr, nullptr)) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<PipeConnection>(h, false);
}

}  // namespace pw::platform
