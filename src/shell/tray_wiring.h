// The tray icon of the main process: what it says about the tools and what its menu does.
//
// TrayModelFor and RaiseTrayRequest are plain functions of the run state. TrayWiring keeps the
// icon current: the engine tells it of every change (EngineState::changeListener, any thread)
// and it redraws the icon on the UI thread, where the icon lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/engine_state.h"
#include "platform/desktop.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace pw {

// The commands of the tray menu.
enum TrayCommand : int {
  kTrayAutoClicker = 1,  // starts or stops, whichever the menu said
  kTrayKeySpammer,
  kTrayRecord,
  kTrayPlay,
  kTrayShowWindow,
  kTrayQuit,
};

struct TrayRunState {
  bool autoClicking = false;
  bool keySpamming = false;
  bool recording = false;
  bool playing = false;
  bool paused = false;  // a playback held by pause
  // How far the running tools are: the clicks and key-spammer rounds of the runs, the
  // playback's event, pass (of `playRepeat` unless it loops) and time into the pass.
  std::int32_t autoClicks = 0;
  std::int32_t keySpamRounds = 0;
  std::int32_t playEvent = 0;
  std::int32_t playEvents = 0;
  std::int32_t playPass = 0;
  std::int32_t playRepeat = 1;
  bool playLoop = false;
  std::int64_t playElapsedMs = 0;
  std::int64_t playTotalMs = 0;
  // A started tool still counting down to its start: the milliseconds left, else 0.
  std::int64_t autoCountdownMs = 0;
  std::int64_t keySpamCountdownMs = 0;
  std::int64_t playCountdownMs = 0;
  bool operator==(const TrayRunState&) const = default;
};

TrayRunState TrayRunStateOf(const EngineState& s);

// Title "Pulsewright" with what runs ("Pulsewright: Auto clicker running"), the tooltip line
// saying the same with how far each tool is ("Auto clicker running: 152 clicks"; "Nothing
// running" when idle), the marker while anything runs, and the menu: one start/stop entry per
// tool, "Show window" and "Quit".
platform::TrayModel TrayModelFor(const TrayRunState& state);

// The engine request a tool's command asks for in `state`: a start where the tool is idle, a
// stop where it runs. False (nothing raised) for the commands that are not the engine's.
bool RaiseTrayRequest(EngineState& s, int command, const TrayRunState& state);

class TrayWiring {
 public:
  // Registers as the engine's change listener; before the engine threads start.
  explicit TrayWiring(EngineState& s);
  // Unregisters; after the engine threads ended.
  ~TrayWiring();
  TrayWiring(const TrayWiring&) = delete;
  TrayWiring& operator=(const TrayWiring&) = delete;

  // UI thread, once the main window is up: the desktop's icon (if it offers one), whose "Show
  // window" raises `main` and whose "Quit" runs `quit`.
  void Attach(platform::Desktop& desktop, platform::WebView& main, std::function<void()> quit);
  // UI thread: the icon goes. Changes reported later are dropped.
  void Detach();
  // Any thread, called now and then: redraws the icon while a tool runs (and once after), so
  // that its counts move; the engine tells only of starts and stops.
  void RefreshProgress();

 private:
  static void OnChange(void* self);  // any thread
  void Refresh();                    // UI thread
  void Command(int command);         // UI thread

  EngineState& s_;
  // Set by Attach and cleared by Detach on the UI thread; read by OnChange on any thread.
  std::atomic<platform::WebView*> view_{nullptr};
  std::atomic<bool> refreshQueued_{false};
  // UI thread only.
  std::unique_ptr<platform::TrayIcon> tray_;
  std::function<void()> quit_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::atomic<bool> wasBusy_{false};  // at the last RefreshProgress
};

}  // namespace pw
