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
  r.autoClicks = s.autoClickCount.load();
  r.keySpamRounds = s.keySpamCount.load();
  if (r.playing) {
    r.playEvent = s.playEventIndex.load();
    r.playEvents = s.playEventCount.load();
    r.playPass = s.playPassNumber.load();
    r.playElapsedMs = s.playElapsedMs.load();
    r.playTotalMs = s.playTotalMs.load();
  }
  if (r.autoClicking) r.autoCountdownMs = s.autoCountdownMs.load();
  if (r.keySpamming) r.keySpamCountdownMs = s.keySpamCountdownMs.load();
  if (r.playing) r.playCountdownMs = s.playCountdownMs.load();
  r.playRepeat = s.playRepeatTimes.load();
  r.playLoop = s.playLoop.load();
  return r;
}

namespace {

std::string Counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whole seconds, as m:ss.
std::string Clock(std::int64_t ms) {
  const std::int64_t secs = ms / 1000;
  std::string out = std::to_string(secs / 60) + ":";
  if (secs % 60 < 10) out += '0';
  return out + std::to_string(secs % 60);
}

// The milliseconds a started tool still waits for its delayed start, 0 when it runs.
std::int64_t CountdownOf(const TrayRunState& st, bool TrayRunState::*tool) {
  if (tool == &TrayRunState::autoClicking) return st.autoCountdownMs;
  if (tool == &TrayRunState::keySpamming) return st.keySpamCountdownMs;
  if (tool == &TrayRunState::playing) return st.playCountdownMs;
  return 0;
}

// How far a running tool is, for the tooltip.
std::string ProgressOf(const TrayRunState& st, bool TrayRunState::*tool) {
  if (tool == &TrayRunState::autoClicking) return Counted(st.autoClicks, "click", "clicks");
  if (tool == &TrayRunState::keySpamming) return Counted(st.keySpamRounds, "press", "presses");
  if (tool != &TrayRunState::playing || st.playEvents <= 0) return {};
  std::string out = "event " + std::to_string(st.playEvent) + " of " +
                    std::to_string(st.playEvents) + ", pass " + std::to_string(st.playPass);
  if (!st.playLoop) out += " of " + std::to_string(st.playRepeat);
  return out + ", " + Clock(st.playElapsedMs) + " of " + Clock(st.playTotalMs);
}

}  // namespace

platform::TrayModel TrayModelFor(const TrayRunState& state) {
  struct Tool {
    bool TrayRunState::*on;
    int command;
    const char* running;  // what the tooltip says while it runs
    const char* waiting;  // and while it counts down to a delayed start
    const char* start;
    const char* stop;
  };
  static constexpr Tool kTools[] = {
      {&TrayRunState::autoClicking, kTrayAutoClicker, "Auto clicker running",
       "Auto clicker starts in ", "Start auto clicker", "Stop auto clicker"},
      {&TrayRunState::keySpamming, kTrayKeySpammer, "Key spammer running", "Key spammer starts in ",
       "Start key spammer", "Stop key spammer"},
      {&TrayRunState::recording, kTrayRecord, "Recording", "", "Start recording", "Stop recording"},
      {&TrayRunState::playing, kTrayPlay, "Playing", "Playback starts in ", "Play macro",
       "Stop playback"},
  };
  platform::TrayModel m;
  std::string running, detailed;
  for (const Tool& t : kTools) {
    const bool on = state.*t.on;
    m.menu.push_back({on ? t.stop : t.start, t.command, false});
    if (!on) continue;
    if (!running.empty()) {
      running += ", ";
      detailed += "; ";
    }
    const char* what =
        (t.on == &TrayRunState::playing && state.paused) ? "Playback paused" : t.running;
    running += what;
    if (const std::int64_t countdown = CountdownOf(state, t.on); countdown > 0) {
      detailed += t.waiting + Clock(countdown + 999);  // whole seconds, rounded up
    } else if (const std::string progress = ProgressOf(state, t.on); !progress.empty()) {
      detailed += what + (": " + progress);
    } else {
      detailed += what;
    }
  }
  m.busy = !running.empty();
  m.tooltip = m.busy ? detailed : "Nothing running";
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

void TrayWiring::RefreshProgress() {
  const bool busy = TrayModelFor(TrayRunStateOf(s_)).busy;
  if (wasBusy_.exchange(busy) || busy) OnChange(this);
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
