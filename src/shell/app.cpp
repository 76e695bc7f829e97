#include "shell/app.h"

#include <exception>
#include <thread>

#include "engine/engine.h"
#include "panels/panels.h"
#include "persistence/persistence.h"
#include "platform/platform.h"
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

// The input thread until the capture backend lands: waits for the quit request.
void IdleInputThread(EngineState& s) {
  while (s.running.load()) platform::WaitAny(*s.quitEvent, *s.quitEvent, -1);
}

// The running window comes forward; this process loads and touches nothing.
int RunSecondInstance() {
  platform::RaiseExistingMainWindow([](const std::string& title) {
    return (title.rfind("Pulsewright (", 0) == 0 && title.find(" Version ") != std::string::npos) ||
           title == "Pulsewright Tap and Stroke (Classic Web Window)";
  });
  return 0;
}

}  // namespace

int RunInteractive() {
  EngineState& s = engineState;

  // 1. Single instance.
  auto instanceLock = platform::TryAcquireSingleInstance(kSingleInstanceName);
  if (!instanceLock) return RunSecondInstance();

  // 2-4. Files from earlier runs, stale update folders, the crash-time save.
  MigrateDataFiles();
  CleanupStaleUpdateFolders();
  InstallCrashSave();

  // 5-6. Session and the default profile.
  if (!LoadSession(s)) {
    std::lock_guard lock(s.profilesMutex);
    s.profiles.push_back(Profile{kDefaultProfileName, "", {}});
  }
  EnsureDefaultProfile(s);

  // 7-10. Timer resolution needs no request here (clock_nanosleep is precise; the tool threads
  // lower their own timer slack). Clock frequency, application settings.
  s.qpcFrequency = platform::kQpcFrequency;
  LoadAppSettingsAtStartup(s);

  // 11. Events.
  CreateEngineEvents(s);

  // 12. Worker threads, in start order.
  platform::Clock& clock = platform::SystemClock();
  std::unique_ptr<platform::Input> input = platform::CreateSystemInput();
  EngineDeps deps{clock, *input};
  std::jthread autoClicker([&] { AutoClickerThread(s, deps); });
  std::jthread keySpammer([&] { KeySpamThread(s, deps); });
  std::jthread inputThread([&] { IdleInputThread(s); });
  std::jthread player([&] { PlayerThread(s, deps); });
  std::jthread autosave([&] { AutosaveThread(s); });
  std::jthread engine([&] { EngineThread(s, deps); });
  std::jthread pipeServer([&] { PipeServerThread(s); });
  std::jthread updateCheck([&] { UpdateCheckThread(s, UpdatePage{}); });

  // 13-17. Main window and its message loop.
  std::unique_ptr<platform::WebView> view = platform::CreateWebView({.devTools = false});
  if (view) {
    view->SetTitle(kMainWindowTitle);
    view->SetSize(420, 560);
    view->Run();
  }

  // Shutdown, in order.
  SaveSession(s);
  s.running = false;
  SignalEvent(s.quitEvent);
  for (std::jthread* t : {&autoClicker, &keySpammer, &inputThread, &player, &engine, &pipeServer,
                          &autosave, &updateCheck}) {
    if (t->joinable()) t->join();
  }
  CloseEngineEvents(s);
  view.reset();
  return 0;
}

}  // namespace pw
