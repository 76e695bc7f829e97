#include <chrono>
#include <utility>

#include "platform/system.h"
#include "platform/update_files.h"
#include "updater/updater.h"

namespace pw {
namespace {

// Removes a verified installer that will not be started after all, and its folder.
void DiscardInstaller(const std::string& installerPath) {
  platform::RemoveUpdateFile(installerPath);
  if (const std::size_t slash = installerPath.rfind('/'); slash != std::string::npos && slash > 0) {
    platform::RemoveUpdateFolder(installerPath.substr(0, slash));
  }
}

// UI thread: the verified installer is started and the program ends, or the call is answered.
void CompleteUpdate(UpdateFlowState& flow, const UpdatePage& page, const std::string& callId,
                    const std::string& installerPath) {
  // The window may have closed while this was on its way; an installer must not start then.
  if (flow.closing.load()) {
    DiscardInstaller(installerPath);
    flow.updateInProgress = false;
    return;
  }
  const std::string message = LaunchInstaller(installerPath, page.beforeLaunch);
  if (!message.empty()) {
    flow.updateInProgress = false;
    if (page.answer) page.answer(callId, message);
    return;
  }
  // updateInProgress stays set and the call unanswered: the program is ending.
  if (page.quit) page.quit();
}

// On updateThread: check again, download and verify, then hand over to the UI thread.
void UpdateTask(UpdateFlowState& flow, UpdatePage page, std::string callId) {
  auto fail = [&](const std::string& message) {
    flow.updateInProgress = false;
    if (!flow.closing.load() && page.answer) page.answer(callId, message);
  };

  // Closing the window gives up a fetch that is still waiting for the network.
  const auto keepGoing = [&flow] { return !flow.closing.load(); };
  const UpdateCheckResult check = CheckForUpdate(keepGoing);
  if (flow.closing.load()) {
    flow.updateInProgress = false;
    return;
  }
  if (!check.available) {
    fail(update_messages::kNoLongerAvailable);
    return;
  }

  const DownloadProgress progress = [&flow, &page](std::uint64_t done, std::uint64_t total) {
    if (flow.closing.load()) return false;
    if (page.post) page.post(UpdateProgressScript(done, total));
    return true;
  };
  std::string installerPath;
  const std::string message =
      DownloadVerifiedInstaller(check.info, progress, installerPath, keepGoing);
  if (flow.closing.load()) {
    if (message.empty()) DiscardInstaller(installerPath);
    flow.updateInProgress = false;
    return;
  }
  if (!message.empty()) {
    fail(message);
    return;
  }

  if (page.post) page.post(UpdateInstallingScript());
  if (!page.dispatch) {
    DiscardInstaller(installerPath);
    fail(update_messages::kLaunchFailed);
    return;
  }
  UpdateFlowState* state = &flow;
  page.dispatch([state, page, callId, installerPath] {
    CompleteUpdate(*state, page, callId, installerPath);
  });
}

}  // namespace

std::string UpdateAvailableScript(const UpdatePage& page, const std::string& version,
                                  const std::string& currentVersion) {
  return "if (window.onUpdateAvailable) window.onUpdateAvailable(" + page.quote(version) + "," +
         page.quote(currentVersion) + ");";
}

std::string UpdateProgressScript(std::uint64_t done, std::uint64_t total) {
  return "if (window.onUpdateProgress) onUpdateProgress(" + std::to_string(done) + "," +
         std::to_string(total) + ");";
}

std::string UpdateInstallingScript() {
  return "if (window.onUpdateInstalling) onUpdateInstalling();";
}

void UpdateCheckThread(const std::function<bool()>& keepGoing, const UpdatePage& page, int steps) {
  for (int i = 0; i < steps && keepGoing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!keepGoing()) return;
  const UpdateCheckResult result = CheckForUpdate(keepGoing);
  if (keepGoing() && result.available && page.post && page.quote) {
    page.post(UpdateAvailableScript(page, result.info.version, result.currentVersion));
  }
}

void StartUpdate(UpdateFlowState& flow, const UpdatePage& page, const std::string& callId) {
  if (flow.updateInProgress.exchange(true)) {
    if (page.answer) page.answer(callId, update_messages::kInProgress);
    return;
  }
  // The earlier task cleared the flag on its way out; it ends within moments.
  if (flow.updateThread.joinable()) flow.updateThread.join();
  flow.updateThread = std::thread([&flow, page, callId] {
    platform::NameThisThread("pw-update");
    UpdateTask(flow, page, callId);
  });
}

void EndUpdateFlow(UpdateFlowState& flow) {
  flow.closing = true;
  if (flow.updateThread.joinable()) flow.updateThread.join();
}

}  // namespace pw
