// The pipe: the main process's server with its command table, and the panels' client.
#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bridge/macro_editor.h"
#include "bridge/tool_settings.h"
#include "engine/capture.h"
#include "engine/engine.h"
#include "engine/hotkey_slots.h"
#include "panels/panels.h"
#include "platform/ipc.h"
#include "platform/page_script.h"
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

// The hotkey slots a panel may start reassigning (not the lock key: the panels carry no control
// for it).
std::uint32_t PanelReassignSlot(const std::string& name) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.panelMayReassign && name == h.name) return h.slot;
  }
  return kReassignNone;
}

// A panel's page id as the page names them (lower-case letters, digits and '-'); anything else is
// no panel of ours.
bool IsPanelId(const std::string& id) {
  if (id.empty() || id.size() > 40) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// What each command does in the main process: the effect of the page function of the same
// name, except reassignKey (not the lock key, always wakes the engine), panelHover and
// panelNotShown (no page function).
constexpr std::array<Command, 35> kCommands = {{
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
    // The desktop never showed the panel's window: the main page keeps the panel and says so.
    {"panelNotShown",
     [](EngineState&, const std::string& p) {
       if (!IsPanelId(p)) return;
       PostScriptToPage("if(typeof window.pwPanelNotShown==='function')window.pwPanelNotShown('" +
                        p + "');");
     }},
    {"reassignKey",
     [](EngineState& s, const std::string& p) {
       if (const std::uint32_t slot = PanelReassignSlot(p); slot != kReassignNone) {
         s.reassignSlot = slot;
       }
       SignalEvent(s.engineEvent);
     }},
    // The rest of a docked panel's controls, so that a detached one offers the same.
    {"pickLocation", [](EngineState& s, const std::string&) { PickLocation(s); }},
    {"cancelPickLocation", [](EngineState& s, const std::string&) { CancelPickLocation(s); }},
    {"cancelReassign", [](EngineState& s, const std::string&) { CancelReassign(s); }},
    {"resolveHotkeyConflict",
     [](EngineState& s, const std::string& p) { ResolveHotkeyConflict(s, p); }},
    {"setHoldOptions", [](EngineState& s, const std::string& p) { SetHoldOptions(s, p); }},
    {"setTiming", [](EngineState& s, const std::string& p) { SetTiming(s, p); }},
    {"setKeySpamText", [](EngineState& s, const std::string& p) { SetKeySpamTextFromPage(s, p); }},
    {"setClickSequenceOn", [](EngineState& s, const std::string& p) { SetClickSequenceOn(s, p); }},
    {"pickSequencePoint", [](EngineState& s, const std::string& p) { PickSequencePoint(s, p); }},
    {"removeSequencePoint",
     [](EngineState& s, const std::string& p) { RemoveSequencePoint(s, p); }},
    {"setSequencePointButton",
     [](EngineState& s, const std::string& p) { SetSequencePointButtonFromPage(s, p); }},
    {"clearClickSequence", [](EngineState& s, const std::string&) { ClearClickSequence(s); }},
    // The macro recorder's panel.
    {"setRecordFilters", [](EngineState& s, const std::string& p) { SetRecordFilters(s, p); }},
    {"setPlaybackOptions", [](EngineState& s, const std::string& p) { SetPlaybackOptions(s, p); }},
    {"setPlayRepeat", [](EngineState& s, const std::string& p) { SetPlayRepeat(s, p); }},
    {"recordStart", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqRecordStart); }},
    {"recordStop", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqRecordStop); }},
    {"recordContinue",
     [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqRecordContinue); }},
    {"undoContinue",
     [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqUndoContinue); }},
    {"undoRecord", [](EngineState& s, const std::string&) { UndoRecord(s); }},
    {"playStart", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqPlayStart); }},
    {"playStop", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqPlayStop); }},
    {"pausePlayback", [](EngineState& s, const std::string&) { RaiseRequest(s, s.reqPlayPause); }},
    {"setStartDelay", [](EngineState& s, const std::string& p) { SetStartDelay(s, p); }},
}};

// The peer runs as this user from this program's file.
bool IsTrustedPeer(const platform::IpcConnection& connection) {
  return connection.PeerIsSameUser() && connection.PeerIsSameExecutable();
}

// Clients served at once, each on a thread of its own; more wait in the listener's queue.
constexpr std::size_t kMaxClients = 32;
// How long a panel waits for the server to say it has read a command (see SendPipeCommand).
constexpr std::int64_t kDeliveryWaitNs = 500'000'000;

// Serves one trusted client until it hangs up, sends a message that is too long (the rest of
// the connection is abandoned with it), or the program quits. Messages of all clients are
// handled one at a time, under `handling`, in the order each client sent them. Every message
// is answered: a control message with its answer, any other with "ok" once it is handled.
void ServeClient(EngineState& s, platform::IpcConnection& connection, std::mutex& handling) {
  std::string message;
  for (;;) {
    const auto status = connection.Read(message, kMaxPanelTextMessage, *s.quitEvent);
    if (status != platform::IpcConnection::ReadStatus::Message) return;
    // Only the typed text may be longer than an ordinary message.
    if (message.size() > kMaxPipeMessage && !message.starts_with(kPanelTextCommand)) return;
    std::optional<std::string> answer;
    {
      std::lock_guard lock(handling);
      answer = HandleControlMessage(s, message);
      if (!answer) {
        HandlePipeMessage(s, message);
        answer = "ok";
      }
    }
    connection.Send(*answer);  // a client that does not read its answers loses nothing
  }
}

// The first message the server sends on `connection`, or nothing after `timeoutNs`, so that a
// hung instance cannot hang the caller too.
std::optional<std::string> AwaitAnswer(platform::IpcConnection& connection, std::size_t maxBytes,
                                       std::int64_t timeoutNs) {
  platform::Event timedOut(platform::Event::Mode::ManualReset);
  platform::Event answered(platform::Event::Mode::ManualReset);
  std::jthread timer([&] {
    if (platform::WaitAny(answered, answered, timeoutNs) == platform::WaitResult::Timeout) {
      timedOut.Set();
    }
  });
  std::string answer;
  const auto status = connection.Read(answer, maxBytes, timedOut);
  answered.Set();
  if (status != platform::IpcConnection::ReadStatus::Message) return std::nullopt;
  return answer;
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
      NoticeChanges(s);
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
  // Every client has a thread of its own, so none waits for another: a panel that connects
  // and then says nothing holds up nobody.
  struct Served {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex handling;
  std::list<Served> served;  // joined when this function returns; they end on quitEvent too
  while (s.running.load()) {
    served.remove_if([](const Served& c) { return c.done->load(); });
    if (served.size() >= kMaxClients) {
      if (platform::WaitAny(*s.quitEvent, *s.quitEvent, 10'000'000) ==
          platform::WaitResult::First) {
        return;
      }
      continue;
    }
    std::unique_ptr<platform::IpcConnection> connection;
    const auto status = listener->Accept(*s.quitEvent, connection);
    if (status == platform::IpcListener::AcceptStatus::Quit) return;
    if (status == platform::IpcListener::AcceptStatus::Error) {
      // Out of descriptors or the like: try again a little later, still ending on quit.
      platform::WaitAny(*s.quitEvent, *s.quitEvent, 50'000'000);
      continue;
    }
    // Checked before the first read: a stranger's bytes are never looked at.
    if (!IsTrustedPeer(*connection)) continue;
    auto done = std::make_shared<std::atomic<bool>>(false);
    served.push_back({done, std::jthread([&s, &handling, done, c = std::move(connection)] {
                        ServeClient(s, *c, handling);
                        done->store(true);
                      })});
  }
}

std::optional<std::string> HandleControlMessage(EngineState& s, std::string_view message) {
  const std::size_t bar = message.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view name = message.substr(0, bar);
  const std::string_view payload = message.substr(bar + 1);
  if (name == "toggle") {
    std::atomic<bool>* const toggles[] = {&s.reqAutoToggle, &s.reqKeySpamToggle, &s.reqRecordToggle,
                                          &s.reqPlayToggle};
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
    MutexLock lock(s.profilesMutex);
    return BuildStatusJson(s, {});
  }
  // A detached panel shows the live settings, as the main page does.
  if (name == "settings") return GetSettingsJson(s);
  if (name == "timing") return GetTimingJson(s);
  if (name == "sequence") return GetClickSequenceJson(s);
  if (name == "keyspamtext") return GetKeySpamTextJson(s);
  if (name == "startdelays") return GetStartDelaysJson(s);
  if (name == "playback") return GetPlaybackJson(s);
  // A detached panel's macro editor: the reads and edits of the main page's, on the same
  // recording and the same undo history.
  if (name == "macroevents") return GetMacroEvents(s, *SharedMacroHistory(), std::string(payload));
  if (name == "editmacro") {
    std::string answer = EditMacro(s, *SharedMacroHistory(), std::string(payload));
    NoticeChanges(s);  // saved like an edit on the main page
    return answer;
  }
  return std::nullopt;
}

std::optional<std::string> SendControlMessage(const std::string& message, std::int64_t timeoutNs) {
  const std::string path = PipePath();
  if (path.empty()) return std::nullopt;
  std::unique_ptr<platform::IpcConnection> connection = platform::ConnectIpc(path);
  if (!connection || !IsTrustedPeer(*connection) || !connection->Send(message)) {
    return std::nullopt;
  }
  return AwaitAnswer(*connection, kMaxControlAnswer, timeoutNs);
}

void SendPipeCommand(const std::string& name, const std::string& payload) {
  const std::string path = PipePath();
  if (path.empty()) return;
  std::unique_ptr<platform::IpcConnection> connection = platform::ConnectIpc(path);
  if (!connection || !IsTrustedPeer(*connection)) return;
  if (!connection->Send(name + "|" + payload)) return;
  // The server checks who we are from our process when it takes the connection, so a panel
  // that ended right after sending would have its last command refused. Waiting for the
  // server's word that it has handled the command keeps us alive until then.
  AwaitAnswer(*connection, kMaxPipeMessage, kDeliveryWaitNs);
}

}  // namespace pw
