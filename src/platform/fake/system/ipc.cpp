// The message channel of the in-memory system tier: listeners registered by path, connections
// as two queues of whole messages. Both ends are this process.
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/ipc.h"

namespace pw::platform {
namespace {

constexpr std::size_t kBacklog = 8;  // clients a listener queues before ConnectIpc fails

// One direction of a connection.
struct Pipe {
  std::deque<std::string> messages;
  bool writerGone = false;
};

struct Link {
  Pipe toServer, toClient;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  // Listeners by path, each with the links of the clients waiting to be accepted.
  std::map<std::string, std::deque<std::shared_ptr<Link>>*> listeners;
};

Registry& Reg() {
  static Registry r;
  return r;
}

// Waits on the registry's condition while also watching `quit`, an event of this tier: the
// wait is cut into short slices, since the two have separate wake-ups.
template <typename Ready>
bool WaitOrQuit(std::unique_lock<std::mutex>& lock, Event& quit, Ready ready) {
  for (;;) {
    if (ready()) return true;
    lock.unlock();
    const bool quitting = quit.TryConsume();
    if (quitting && quit.mode() == Event::Mode::AutoReset) quit.Set();  // leave it for others
    lock.lock();
    if (quitting) return false;
    Reg().changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}

class FakeConnection final : public IpcConnection {
 public:
  FakeConnection(std::shared_ptr<Link> link, bool server)
      : link_(std::move(link)), server_(server) {}
  ~FakeConnection() override {
    std::lock_guard lock(Reg().mutex);
    Out().writerGone = true;
    Reg().changed.notify_all();
  }

  // Both ends are this process.
  bool PeerIsSameUser() const override { return true; }
  bool PeerIsSameExecutable() const override { return true; }
  int PeerPid() const override { return static_cast<int>(getpid()); }

  ReadStatus Read(std::string& out, std::size_t maxBytes, Event& quit) override {
    out.clear();
    std::unique_lock lock(Reg().mutex);
    Pipe& in = In();
    if (!WaitOrQuit(lock, quit, [&] { return !in.messages.empty() || in.writerGone; })) {
      return ReadStatus::Quit;
    }
    if (in.messages.empty()) return ReadStatus::Closed;
    std::string message = std::move(in.messages.front());
    in.messages.pop_front();
    if (message.size() > maxBytes) return ReadStatus::TooLong;
    out = std::move(message);
    return ReadStatus::Message;
  }

  bool Send(std::string_view message) override {
    std::lock_guard lock(Reg().mutex);
    if (In().writerGone) return false;  // the other end is gone
    Out().messages.emplace_back(message);
    Reg().changed.notify_all();
    return true;
  }

 private:
  Pipe& In() { return server_ ? link_->toServer : link_->toClient; }
  Pipe& Out() { return server_ ? link_->toClient : link_->toServer; }

  std::shared_ptr<Link> link_;
  bool server_;
};

class FakeListener final : public IpcListener {
 public:
  explicit FakeListener(std::string path) : path_(std::move(path)) {}
  ~FakeListener() override {
    std::lock_guard lock(Reg().mutex);
    Reg().listeners.erase(path_);
    // Clients never accepted see their server close.
    for (auto& link : pending_) link->toClient.writerGone = true;
    Reg().changed.notify_all();
  }
  std::deque<std::shared_ptr<Link>>* Pending() { return &pending_; }

  AcceptStatus Accept(Event& quit, std::unique_ptr<IpcConnection>& out) override {
    std::unique_lock lock(Reg().mutex);
    if (!WaitOrQuit(lock, quit, [&] { return !pending_.empty(); })) return AcceptStatus::Quit;
    std::shared_ptr<Link> link = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    out = std::make_unique<FakeConnection>(std::move(link), true);
    return AcceptStatus::Connected;
  }

 private:
  std::string path_;
  std::deque<std::shared_ptr<Link>> pending_;  // guarded by Reg().mutex
};

}  // namespace

std::unique_ptr<IpcListener> ListenIpc(const std::string& path, ListenError* error) {
  std::lock_guard lock(Reg().mutex);
  if (Reg().listeners.count(path)) {
    if (error) *error = ListenError::InUse;
    return nullptr;
  }
  auto listener = std::make_unique<FakeListener>(path);
  Reg().listeners[path] = listener->Pending();
  if (error) *error = ListenError::None;
  return listener;
}

std::unique_ptr<IpcConnection> ConnectIpc(const std::string& path) {
  std::lock_guard lock(Reg().mutex);
  auto it = Reg().listeners.find(path);
  if (it == Reg().listeners.end() || it->second->size() >= kBacklog) return nullptr;
  auto link = std::make_shared<Link>();
  it->second->push_back(link);
  Reg().changed.notify_all();
  return std::make_unique<FakeConnection>(std::move(link), false);
}

}  // namespace pw::platform
