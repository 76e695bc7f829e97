#include "shell/app.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/status_report.h"
#include "bridge/window_helpers.h"
#include "engine/capture.h"
#include "engine/engine.h"
#include "panels/panels.h"
#include "persistence/persistence.h"
#include "platform/platform.h"
#include "shell/main_window.h"
#include "shell/theme_store.h"
#include "shell/tray_wiring.h"
#include "shell/update_wiring.h"
#include "text/json_text.h"
#include "updater/updater.h"

namespace pw {
namespace {

// Saves the session once when the process is about to die of an unhandled error, then lets
// the default handling go on.
void InstallCrashSave() {
  static std::terminate_handler previous = std::set_terminate([] {
    SaveSession(engineState);
    if (previous) previous();
    std::abort();
  });
  platform::InstallFatalSignalHandler([] { SaveSession(engineState); });
}

// Why the toolkit found no display to open, in the user's terms.
std::string NoDisplayReason() {
  const std::optional<std::string> display = platform::GetEnv("DISPLAY");
  const std::optional<std::string> wayland = platform::GetEnv("WAYLAND_DISPLAY");
  if ((!display || display->empty()) && (!wayland || wayland->empty())) {
    return "no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a "
           "desktop session";
  }
  std::string named;
  if (display && !display->empty()) named = "DISPLAY=" + *display;
  if (wayland && !wayland->empty()) {
    named += (named.empty() ? "" : ", ") + ("WAYLAND_DISPLAY=" + *wayland);
  }
  return "the display could not be opened (" + named +
         "): no display server answers there, or this user may not use it";
}

// The running window comes forward; this process loads and touches nothing.
int RunSecondInstance(platform::Desktop& desktop) {
  desktop.Windows().RaiseExistingMainWindow([](const std::string& title) {
    return (title.rfind("Pulsewright (", 0) == 0 && title.find(" Version ") != std::string::npos) ||
           title == "Pulsewright Tap and Stroke (Classic Web Window)";
  });
  return 0;
}

}  // namespace

int RunInteractive(platform::Desktop& desktop, const std::string& desktopNotice) {
  EngineState& s = engineState;

  // 0. A desktop to show the window on. Without one the program would take the locks, rewrite
  // the session and start every worker only to end without a window: it stops here, before
  // any file or lock is touched, and says why.
  if (!desktop.StartUi()) {
    std::fprintf(stderr, "Pulsewright cannot start: %s\n", NoDisplayReason().c_str());
    return 1;
  }

  // 1. Single instance: one per runtime folder (the running window's desktop session) and one
  // per data folder, so that two sessions can never write over each other's files. Without a
  // runtime folder of our own the program cannot keep either promise, and says why.
  std::string runtimeProblem;
  if (platform::RuntimeDir(&runtimeProblem).empty()) {
    std::fprintf(stderr, "Pulsewright cannot start: %s.\n", runtimeProblem.c_str());
    return 1;
  }
  auto instanceLock = platform::TryAcquireSingleInstance(kSingleInstanceName);
  if (!instanceLock) return RunSecondInstance(desktop);
  bool dataFolderTaken = false;
  auto dataFolderLock =
      platform::TryLockFileIn(DataFolderPath(), kSingleInstanceName, &dataFolderTaken);
  if (dataFolderTaken) return RunSecondInstance(desktop);
  if (!desktopNotice.empty()) std::fprintf(stderr, "Pulsewright: %s\n", desktopNotice.c_str());

  // 2-3. Files from earlier runs, stale update folders. A data file kept elsewhere through a
  // link that is refused is told on standard error and in the page's banner.
  std::string pageNotice = desktopNotice;
  for (const std::string& refused : MigrateDataFiles()) {
    std::fprintf(stderr, "Pulsewright: %s\n", refused.c_str());
    pageNotice += (pageNotice.empty() ? "" : " ") + refused;
  }
  CleanupStaleUpdateFolders();

  // 5-6. Session and the default profile.
  if (!LoadSession(s)) {
    MutexLock lock(s.profilesMutex);
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  EnsureDefaultProfile(s);
  // 4. The crash-time save, armed only now: a crash during the load must not write the
  // half-built profile table over the file still being read.
  InstallCrashSave();

  // 7-10. Timer resolution needs no request here (clock_nanosleep is precise; the tool threads
  // lower their own timer slack). Clock frequency, application settings.
  s.qpcFrequency = platform::kQpcFrequency;
  LoadAppSettingsAtStartup(s);

  // 11. Events.
  CreateEngineEvents(s);
  // The page polls slowly while nothing runs; a change made elsewhere (a hotkey, a panel, a
  // tool ending) has it ask again at once.
  s.statusListener = +[] { PostScriptToPage("if (window.onStatusChanged) onStatusChanged();"); };

  // A fast start held back by the engine: the window comes forward and the page asks. The
  // window is known once it exists; the listener is cleared after the threads ended.
  auto fastStartWindow = std::make_shared<std::atomic<platform::WebView*>>(nullptr);
  s.fastStartListener = [fastStartWindow](const FastStartAsk& ask) {
    PostScriptToPage("if (window.onFastStartAsk) onFastStartAsk(" + JsonQuote(ask.tool) + "," +
                     std::to_string(ask.intervalMs) + "," + JsonQuote(ask.warningId) + ");");
    if (platform::WebView* v = fastStartWindow->load()) {
      v->Dispatch([fastStartWindow] {
        if (platform::WebView* shown = fastStartWindow->load()) BringToForeground(shown);
      });
    }
  };

  // The tray icon follows the tools from the first change on; it is shown once the window is.
  TrayWiring tray(s);

  // The update flow's flags and thread, before any page function can start an update.
  UpdateFlowState updateFlow;

  // 12. Worker threads, in start order.
  // The status report names keys after the desktop's layout from here on.
  platform::Clock& clock = platform::SystemClock();
  platform::SetKeyNameSource(&desktop.Keys());
  EngineDeps deps{clock, desktop.Injector()};
  platform::InputCapture& capture = desktop.Observer();
  // Each worker carries its name, for profilers and `top -H`.
  auto Named = [](const char* name, auto body) {
    return std::jthread([name, body] {
      platform::NameThisThread(name);
      body();
    });
  };
  std::jthread autoClicker = Named("pw-clicker", [&] { AutoClickerThread(s, deps); });
  std::jthread keySpammer = Named("pw-keyspam", [&] { KeySpamThread(s, deps); });
  std::jthread inputThread = Named("pw-input", [&] { InputThread(s, deps, capture); });
  std::jthread player = Named("pw-player", [&] { PlayerThread(s, deps); });
  std::jthread autosave = Named("pw-autosave", [&] { AutosaveThread(s); });
  std::jthread engine = Named("pw-engine", [&] { EngineThread(s, deps); });
  std::jthread pipeServer = Named("pw-pipe", [&] { PipeServerThread(s); });
  std::jthread updateCheck = Named("pw-updatecheck", [&] {
    UpdateCheckThread([&s] { return s.running.load(); }, MakeUpdatePage(s, nullptr));
  });
  // The tray's counts and times move twice a second while a tool runs.
  std::jthread trayProgress = Named("pw-trayprogress", [&] {
    constexpr std::int64_t kEveryNs = 500'000'000;
    while (s.running.load()) {
      platform::WaitAny(*s.quitEvent, *s.quitEvent, kEveryNs);
      if (s.running.load()) tray.RefreshProgress();
    }
  });

  // 13. Main window: title, icons, browser settings, size; PostScriptToPage connected.
  MainWindow main = CreateMainWindow(desktop);
  // Without a window (no display, no web view: the user was told why) the run failed, and its
  // exit code says so to whatever started it.
  const bool shown = main.view != nullptr;
  if (main.view) {
    // 14. Page functions, in their order.
    MainPageHooks hooks;
    hooks.desktopNotice = pageNotice;
    hooks.startUpdate = [&s, &updateFlow](platform::WebView& view, const std::string& id,
                                          const std::string&) {
      StartUpdate(updateFlow, MakeUpdatePage(s, &view), id);
    };
    hooks.detachPanel = [&s](const std::string& args) {
      return DetachPanel(s, panelProcesses, StripJsonArray(args));
    };
    hooks.getThemes = [] { return StoredThemesJson(ThemesFolderPath()); };
    hooks.importTheme = [&desktop] {
      return ImportThemeJson(desktop.Dialogs(), ThemesFolderPath());
    };
    hooks.saveThemeFile = [&desktop](const std::string& cleanedArg) {
      return SaveThemeFileJson(desktop.Dialogs(), cleanedArg);
    };
    BindMainPageFunctions(*main.view, s, desktop, hooks);
    // 15. The page (or the "UI Error" box and a blank window).
    LoadMainPage(*main.view, desktop.Dialogs(), platform::ExecutableDir());
    // 16. Placement, capture, maximised, topmost, minimised or to the front.
    ApplyStartupWindowState(desktop.Windows().FindOwnWindow(kMainWindowTitle), desktop.Windows());
    // The tray icon, where the desktop has a tray; its "Quit" ends the loop as closing does.
    tray.Attach(desktop, *main.view, [v = main.view.get()] { v->Terminate(); });
    // 17. The message loop.
    *fastStartWindow = main.view.get();
    main.view->Run();
    *fastStartWindow = nullptr;
  }

  // Shutdown, in order. From here on no update call is answered and a download stops.
  updateFlow.closing = true;
  SaveSession(s);
  s.running = false;
  capture.RequestQuit();
  SignalEvent(s.quitEvent);
  for (std::jthread* t : {&autoClicker, &keySpammer, &inputThread, &player, &engine, &pipeServer,
                          &autosave, &updateCheck, &trayProgress}) {
    if (t->joinable()) t->join();
  }
  // The tools have let go of what they pressed; this catches whatever they could not (a key
  // held by an injection cut short), so that nothing stays down after the program ends.
  desktop.Injector().ReleaseHeld();
  s.fastStartListener = nullptr;
  // A download still running stops at its next progress report and answers nothing.
  EndUpdateFlow(updateFlow);
  CloseEngineEvents(s);
  EndPanelProcesses(s, panelProcesses);
  tray.Detach();
  ReleaseMainWindow(main);
  platform::SetKeyNameSource(nullptr);
  return shown ? 0 : 1;
}

}  // namespace pw
