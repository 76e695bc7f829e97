#include "shell/tray_wiring.h"

#include <string>
#include <vector>

#include "bridge/window_helpers.h"
#include "platform/page_script.h"

namespace pw {

TrayRunState TrayRunStateOf(const EngineState& s) {
  TrayRunState r;
  r.autoClicking = s.autoClicking.load();
  r.keySpamming = s.keySpamming.load();
  r.recording = s.recording.load();
  r.playing = s.playing.load();
  r.paused = r.playing && s.playPaused.load();
  return r;
}

platform::TrayModel TrayModelFor(const TrayRunState& state) {
  struct Tool {
    bool TrayRunState::*on;
    int command;
    const char* running;  // what the tooltip says while it runs
    const char* start;
    const char* stop;
  };
  static constexpr Tool kTools[] = {
      {&TrayRunState::autoClicking, kTrayAutoClicker, "Auto clicker running", "Start auto clicker",
       "Stop auto clicker"},
      {&TrayRunState::keySpamming, kTrayKeySpammer, "Key spammer running", "Start key spammer",
       "Stop key spammer"},
      {&TrayRunState::recording, kTrayRecord, "Recording", "Start recording", "Stop recording"},
      {&TrayRunState::playing, kTrayPlay, "Playing", "Play macro", "Stop playback"},
  };
  platform::TrayModel m;
  std::string running;
  for (const Tool& t : kTools) {
    const bool on = state.*t.on;
    m.menu.push_back({on ? t.stop : t.start, t.command, false});
    if (!on) continue;
    if (!running.empty()) running += ", ";
    running += (t.on == &TrayRunState::playing && state.paused) ? "Playback paused" : t.running;
  }
  m.busy = !running.empty();
  m.tooltip = m.busy ? running : "Nothing running";
  m.title = m.busy ? "Pulsewright: " + running : "Pulsewright";
  m.menu.push_back({"", 0, true});
  m.menu.push_back({"Show window", kTrayShowWindow, false});
  m.menu.push_back({"Quit", kTrayQuit, false});
  m.activateCommand = kTrayShowWindow;
  return m;
}

bool RaiseTrayRequest(EngineState& s, int command, const TrayRunState& state) {
  struct Row {
    int command;
    bool TrayRunState::*on;
    std::atomic<bool> EngineState::*start;
    std::atomic<bool> EngineState::*stop;
  };
  static constexpr Row kRows[] = {
      {kTrayAutoClicker, &TrayRunState::autoClicking, &EngineState::reqAutoStart,
       &EngineState::reqAutoStop},
      {kTrayKeySpammer, &TrayRunState::keySpamming, &EngineState::reqKeySpamStart,
       &EngineState::reqKeySpamStop},
      {kTrayRecord, &TrayRunState::recording, &EngineState::reqRecordStart,
       &EngineState::reqRecordStop},
      {kTrayPlay, &TrayRunState::playing, &EngineState::reqPlayStart, &EngineState::reqPlayStop},
  };
  for (const Row& r : kRows) {
    if (r.command != command) continue;
    RaiseRequest(s, s.*(state.*r.on ? r.stop : r.start));
    return true;
  }
  return false;
}

TrayWiring::TrayWiring(EngineState& s) : s_(s) {
  s_.changeListenerContext = this;
  s_.changeListener = &TrayWiring::OnChange;
}

TrayWiring::~TrayWiring() {
  Detach();
  s_.changeListener = nullptr;
  s_.changeListenerContext = nullptr;
}

void TrayWiring::Attach(platform::Desktop& desktop, platform::WebView& main,
                        std::function<void()> quit) {
  quit_ = std::move(quit);
  tray_ = desktop.CreateTrayIcon(
      [this](int command) { Command(command); },
      // The page's list of what this desktop lacks names the tray while no host has the icon.
      [] { PostScriptToPage("if (window.onDesktopChanged) onDesktopChanged();"); });
  if (!tray_) return;
  tray_->Show(TrayModelFor(TrayRunStateOf(s_)));
  view_ = &main;
}

void TrayWiring::Detach() {
  view_ = nullptr;
  *alive_ = false;
  tray_.reset();
}

void TrayWiring::OnChange(void* self) {
  auto* w = static_cast<TrayWiring*>(self);
  platform::WebView* view = w->view_.load();
  // One refresh waiting at a time: a burst of changes is drawn once.
  if (!view || w->refreshQueued_.exchange(true)) return;
  view->Dispatch([w, alive = w->alive_] {
    if (!*alive) return;
    w->refreshQueued_ = false;
    w->Refresh();
  });
}

void TrayWiring::Refresh() {
  if (tray_) tray_->Show(TrayModelFor(TrayRunStateOf(s_)));
}

void TrayWiring::Command(int command) {
  if (RaiseTrayRequest(s_, command, TrayRunStateOf(s_))) return;
  if (command == kTrayShowWindow) {
    if (platform::WebView* v = view_.load()) BringToForeground(v);
  } else if (command == kTrayQuit && quit_) {
    quit_();
  }
}

}  // namespace pw
