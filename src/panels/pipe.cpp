// The pipe: the main process's server with its command table, and the panels' client.
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "bridge/tool_settings.h"
#include "engine/capture.h"
#include "engine/engine.h"
#include "panels/panels.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/system.h"

namespace pw {
namespace {

// Room for the status object, which grows with the profiles' names and the hotkey names.
constexpr std::size_t kMaxControlAnswer = 1 << 20;

using CommandFn = void (*)(EngineState& s, const std::string& payload);

struct Command {
  const char* name;
  CommandFn apply;
};

// The hotkey slots a panel may start reassigning. "unlock" is not among them: the panels carry
// no control for it.
std::uint32_t PanelReassignSlot(const std::string& name) {
  static constexpr std::pair<const char*, std::uint32_t> kSlots[] = {
      {"rec", kReassignRec},
      {"play", kReassignPlay},
      {"auto", kReassignAuto},
      {"keyspamhotkey", kReassignKeySpamHotkey},
      {"keyspamtarget", kReassignKeySpamTarget},
  };
  for (const auto& [slotName, slot] : kSlots) {
    if (name == slotName) return slot;
  }
  return kReassignNone;
}

// What each command does in the main process: the effect of the page function of the same
// name, except reassignKey (five slots, always wakes the engine) and panelHover (no page
// function).
constexpr std::array<Command, 10> kCommands = {{
    {"updateSpammer", [](EngineState& s, const std::string& p) { UpdateSpammer(s, p); }},
    {"updateKeySpam", [](EngineState& s, const std::string& p) { UpdateKeySpam(s, p); }},
    {"startSpammer", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqAutoStart); }},
    {"stopSpammer", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqAutoStop); }},
    {"startKeySpam",
     [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqKeySpamStart); }},
    {"stopKeySpam", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqKeySpamStop); }},
    {"removeKeySpamTarget",
     [](EngineState& s, const std::string& p) { RemoveKeySpamTarget(s, p); }},
    {"setKeySpamChordMode",
     [](EngineState& s, const std::string& p) { SetKeySpamChordMode(s, p); }},
    {"panelHover", [](EngineState& s, const std::string& p) { s.panelHover = (p == "1"); }},
    {"reassignKey",
     [](EngineState& s, const std::string& p) {
       if (const std::uint32_t slot = PanelReassignSlot(p); slot != kReassignNone) {
         s.reassignSlot = slot;
       }
       SignalEvent(s.engineEvent);
     }},
}};

// The peer runs as this user from this program's file.
bool IsTrustedPeer(const platform::IpcConnection& connection) {
  const auto peer = connection.Peer();
  return peer && peer->uid == platform::CurrentUserId() && IsSameExecutable(peer->pid);
}

// Clients served at once; more wait in the listener's queue until one of these ends.
constexpr std::size_t kMaxClients = 32;
// A connection that says nothing for this long is closed: panels send a command and hang up,
// so only a stuck or stopped one stays silent, and it must not keep a place for ever.
constexpr std::int64_t kIdleNs = 2'000'000'000;
// How long a panel waits for the server to have read its command (see SendPipeCommand).
constexpr int kDeliveryWaitMs = 1000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Client {
  std::unique_ptr<platform::IpcConnection> connection;
  std::int64_t lastHeard = 0;
};

// Reads what the client has sent so far; false when the connection is finished with (closed,
// too long, which abandons the rest of it, or an error).
bool ServeReady(EngineState& s, Client& client) {
  std::string message;
  for (;;) {
    const auto status = client.connection->TryRead(message, kMaxPipeMessage);
    if (status == platform::IpcConnection::ReadStatus::Nothing) return true;
    if (status != platform::IpcConnection::ReadStatus::Message) return false;
    client.lastHeard = NowNs();
    if (const auto answer = HandleControlMessage(s, message)) {
      client.connection->Send(*answer);
      continue;
    }
    HandlePipeMessage(s, message);
  }
}

}  // namespace

std::string PipePath() {
  const std::string dir = platform::RuntimeDir();
  if (dir.empty()) return {};
  return dir + "/" + kPipeName;
}

bool IsSameExecutable(int pid) {
  const std::string own = platform::ExecutablePath();
  if (own.empty()) return false;
  const std::string other = platform::ExecutablePathOfProcess(pid);
  return !other.empty() && other == own;
}

void HandlePipeMessage(EngineState& s, std::string_view message) {
  message = message.substr(0, message.find('\0'));
  const std::size_t bar = message.find('|');
  if (message.empty() || bar == std::string_view::npos) return;
  DispatchPipeCommand(s, std::string(message.substr(0, bar)), std::string(message.substr(bar + 1)));
}

void DispatchPipeCommand(EngineState& s, const std::string& name, const std::string& payload) {
  for (const Command& c : kCommands) {
    if (name == c.name) {
      c.apply(s, payload);
      NoticeGrabChanges(s);
      return;
    }
  }
}

void PipeServerThread(EngineState& s) {
  if (!s.quitEvent) return;
  const std::string path = PipePath();
  if (path.empty()) return;
  // Fails when another live process serves this name; panel commands are then lost.
  std::unique_ptr<platform::IpcListener> listener = platform::ListenIpc(path);
  if (!listener) return;
  // Every client is served as its messages come, so none waits for another: a panel that
  // connects and then says nothing holds up nobody.
  std::vector<Client> clients;
  std::vector<platform::IpcConnection*> waitOn;
  while (s.running.load()) {
    waitOn.clear();
    for (const Client& c : clients) waitOn.push_back(c.connection.get());
    const bool room = clients.size() < kMaxClients;
    const int timeoutMs = clients.empty() ? -1 : 100;  // the idle check needs a look now and then
    const platform::IpcReady ready =
        platform::WaitIpc(room ? listener.get() : nullptr, waitOn, *s.quitEvent, timeoutMs);
    if (ready.quit) return;

    const std::int64_t now = NowNs();
    std::vector<Client> kept;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      const bool open = ready.connections[i] ? ServeReady(s, c) : now - c.lastHeard < kIdleNs;
      if (open) kept.push_back(std::move(c));
    }
    clients = std::move(kept);

    while (ready.listener && clients.size() < kMaxClients) {
      Client c;
      const auto status = listener->TryAccept(c.connection);
      if (status == platform::IpcListener::AcceptStatus::Nothing) break;
      if (status == platform::IpcListener::AcceptStatus::Error) {
        // Out of descriptors or the like: try again a little later, still ending on quit.
        platform::WaitAny(*s.quitEvent, *s.quitEvent, 50'000'000);
        break;
      }
      // Checked before the first read: a stranger's bytes are never looked at.
      if (!IsTrustedPeer(*c.connection)) continue;
      c.lastHeard = now;
      // What it sent already is read at once.
      if (ServeReady(s, c)) clients.push_back(std::move(c));
    }
  }
}

std::optional<std::string> HandleControlMessage(EngineState& s, std::string_view message) {
  const std::size_t bar = message.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view name = message.substr(0, bar);
  const std::string_view payload = message.substr(bar + 1);
  if (name == "toggle") {
    std::atomic<bool>* const toggles[] = {&s.reqAutoToggle, &s.reqKeySpamToggle,
                                          &s.reqRecordToggle, &s.reqPlayToggle};
    for (std::size_t i = 0; i < std::size(kControlTools); ++i) {
      if (payload == kControlTools[i]) {
        RaiseRequest(s, *toggles[i]);
        return "ok";
      }
    }
    return "unknown tool";
  }
  if (name == "stop") {
    for (std::atomic<bool>* flag :
         {&s.reqAutoStop, &s.reqKeySpamStop, &s.reqRecordStop, &s.reqPlayStop}) {
      RaiseRequest(s, *flag);
    }
    return "ok";
  }
  if (name == "status") {
    std::lock_guard lock(s.profilesMutex);
    return BuildStatusJson(s, {});
  }
  return std::nullopt;
}

std::optional<std::string> SendControlMessage(const std::string& message,
                                              std::int64_t timeoutNs) {
  const std::string path = PipePath();
  if (path.empty()) return std::nullopt;
  std::unique_ptr<platform::IpcConnection> connection = platform::ConnectIpc(path);
  if (!connection || !IsTrustedPeer(*connection) || !connection->Send(message)) {
    return std::nullopt;
  }
  // The answer is awaited with a time-out so that a hung instance cannot hang the caller too.
  platform::Event timedOut(platform::Event::Mode::ManualReset);
  platform::Event answered(platform::Event::Mode::ManualReset);
  std::jthread timer([&] {
    if (platform::WaitAny(answered, answered, timeoutNs) == platform::WaitResult::Timeout) {
      timedOut.Set();
    }
  });
  std::string answer;
  const auto status = connection->Read(answer, kMaxControlAnswer, timedOut);
  answered.Set();
  if (status != platform::IpcConnection::ReadStatus::Message) return std::nullopt;
  return answer;
}

void SendPipeCommand(const std::string& name, const std::string& payload) {
  const std::string path = PipePath();
  if (path.empty()) return;
  // A full queue (a burst of commands) is waited out for a moment instead of losing the
  // command; no server at all returns at once.
  std::unique_ptr<platform::IpcConnection> connection =
      platform::ConnectIpcWaiting(path, kDeliveryWaitMs);
  if (!connection || !IsTrustedPeer(*connection)) return;
  if (!connection->Send(name + "|" + payload)) return;
  // The server checks who we are from our process while it accepts, so a panel that ended
  // right after sending would have its last command refused. Waiting for the server to hang
  // up after reading keeps us alive until it has; a server that does not answer costs the
  // wait, never the command's effect elsewhere.
  connection->FinishAndWaitClosed(kDeliveryWaitMs);
}

}  // namespace pw
