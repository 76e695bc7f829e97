// Detached panels and the channel between the main process and its panel processes.
//
// Main process: PipeServerThread (the pipe server worker) applies the commands panels send, one
// client at a time, through DispatchPipeCommand; DetachPanel (a page function, UI thread) starts
// a panel process and registers it in `panelProcesses`. Panel process: RunPanelProcess shows one
// panel on the UI thread and forwards its tool commands with SendPipeCommand (any thread).
//
// Who may talk: the channel lives in the private runtime folder, and each side checks that the
// other runs as the same user and from the same executable file before anything is read or
// written. The panels' commands are one-way and silent: nothing is answered, failures are not
// reported. Only the control messages (the command line's, and a panel's reads of the live
// settings and status) get an answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/status_report.h"
#include "engine/engine_state.h"
#include "platform/desktop.h"

namespace pw {

// The socket's name inside the runtime folder.
inline constexpr char kPipeName[] = "PulsewrightIPC";
// Longest message the server accepts; a longer one ends its connection.
inline constexpr std::size_t kMaxPipeMessage = 511;
// The one longer message: the key spammer's typed text (1000 bytes at most, each of them
// percent-encoded in up to three) after this name.
inline constexpr char kPanelTextCommand[] = "setKeySpamText|";
inline constexpr std::size_t kMaxPanelTextMessage = 16384;

// --- launch text ---

// The text after "--child ": title|element id|screen x|screen y|theme key, quotes removed.
struct PanelLaunchArgs {
  std::string title = "Panel";
  std::string elementId;
  std::optional<int> x;  // both set, or neither
  std::optional<int> y;
  std::string themeKey = "pulsewright";
};
PanelLaunchArgs ParsePanelLaunchArgs(std::string_view launchText);

// What the panel process needs of the page host, which sits above this subsystem.
struct PanelPageSource {
  struct Page {
    bool ok = false;
    std::string text;
  };
  Page (*load)(const std::string& exeDir) = nullptr;
  std::string (*inlineVendorScripts)(const std::string& page, const std::string& exeDir) = nullptr;
};

// The script that reduces the page to one panel in the given theme, ending with "</body>".
std::string BuildChildInjection(const std::string& themeKey, const std::string& elementId);
// `page` with its last "</body>" replaced by the injection; unchanged when it has none.
std::string InjectIntoPage(const std::string& page, const std::string& themeKey,
                           const std::string& elementId);

// Panel mode: shows the panel `launchText` describes until its window closes, the panel asks to
// close, or SIGTERM; returns the exit code (0).
int RunPanelProcess(platform::Desktop& desktop, const std::string& launchText,
                    const PanelPageSource& page);

// --- the channel ---

// Full path of the socket; empty when the runtime folder is not usable.
std::string PipePath();

// Whether process `pid` runs the same executable file as this process.
bool IsSameExecutable(int pid);

// Main process: serves one panel client at a time until quitEvent or `running` false. Ends at
// once when the socket cannot be created (another live server holds it, or no runtime folder).
void PipeServerThread(EngineState& s);

// One received message: cut at the first NUL; ignored when empty or without "|"; otherwise the
// name before the first "|" and the rest as payload go to DispatchPipeCommand.
void HandlePipeMessage(EngineState& s, std::string_view message);
// Applies a command from the command table; an unknown name is ignored.
void DispatchPipeCommand(EngineState& s, const std::string& name, const std::string& payload);

// Panel process: opens a connection, checks the server, writes name|payload, closes. Returns at
// once when there is no server or it is busy; the command is then lost.
void SendPipeCommand(const std::string& name, const std::string& payload);

// --- control of a running instance (the command line's --toggle, --stop, --status) ---

// The tools a control message may toggle, by their command-line names.
inline constexpr const char* kControlTools[] = {"auto", "keyspam", "record", "play"};

// Main process, pipe server thread: the control messages, which unlike the panels' commands
// are answered on the same connection. "toggle|<tool>" raises that tool's toggle request and
// "stop|" the stop request of every tool, both answered "ok"; "status|" is answered with the
// status object (as the page would get it, without taking the page's panel restore names),
// "settings|" with the settings object of getSettings, "timing|", "sequence|",
// "keyspamtext|" and "playback|" with those of getTiming, getClickSequence, getKeySpamText and
// getPlayback; a detached panel's page reads them all. "macroevents|offset,count" and
// "editmacro|op,numbers..." are answered as getMacroEvents and editMacro, so that a panel's
// macro editor reads and changes the recording the main page's editor shows, with the same undo
// history.
// A toggle of an unknown tool is answered "unknown tool". Nullopt: not a control message.
std::optional<std::string> HandleControlMessage(EngineState& s, std::string_view message);

// Command line: sends one control message to the running instance and waits at most
// `timeoutNs` for the answer. Nullopt when no instance of this program runs for this user, or
// it did not answer in time.
std::optional<std::string> SendControlMessage(const std::string& message, std::int64_t timeoutNs);

// --- the main process's side of detaching ---

// detachPanel page function, `cleanedArg` after StripJsonArray: panel name, title, element id,
// screen x, screen y, theme key. Starts this executable with "--child" and the launch text (no
// shell) and registers it in `panels` under profilesMutex. {"ok":true} or {"ok":false}.
std::string DetachPanel(EngineState& s, PanelRegistry& panels, const std::string& cleanedArg);
// Shutdown and the update install: ends every panel process in `panels` (SIGTERM, which a panel
// turns into a clean exit) and empties it. The registry is emptied under profilesMutex; the
// processes are ended outside it, since each end may wait for its panel to exit.
void EndPanelProcesses(EngineState& s, PanelRegistry& panels);

// The launch text for those fields, or nullopt when a field cannot travel in it.
std::optional<std::string> BuildPanelLaunchText(const std::string& title,
                                                const std::string& elementId, int x, int y,
                                                const std::string& themeKey);

}  // namespace pw
