// Panel mode: one tool panel of the page in a frameless window of its own. Tool commands go to
// the main process over the pipe; the window itself (size, drag, close) is handled here.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "bridge/bridge.h"
#include "bridge/window_helpers.h"
#include "build_config.h"
#include "panels/panel_drag.h"
#include "panels/panels.h"
#include "persistence/data_folder.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/system.h"
#include "text/json_text.h"

namespace pw {
namespace {

constexpr int kPanelWidth = 450;
constexpr int kPanelHeight = 400;
// Where the pointer sits on the panel's header when the window opens at its position.
constexpr int kHeaderOffsetX = 150;
constexpr int kHeaderOffsetY = 20;

// The nine functions that only forward: each sends its own name and the cleaned arguments.
constexpr const char* kForwarded[] = {
    "updateSpammer",
    "startSpammer",
    "stopSpammer",
    "updateKeySpam",
    "startKeySpam",
    "stopKeySpam",
    "removeKeySpamTarget",
    "setKeySpamChordMode",
    "reassignKey",
    // Beyond the nine: the rest of the controls a docked panel has.
    "pickLocation",
    "cancelPickLocation",
    "cancelReassign",
    "resolveHotkeyConflict",
    "setHoldOptions",
    "setTiming",
    "setKeySpamText",
    "setClickSequenceOn",
    "pickSequencePoint",
    "removeSequencePoint",
    "setSequencePointButton",
    "clearClickSequence",
    // The macro recorder's panel.
    "setRecordFilters",
    "setPlaybackOptions",
    "setPlayRepeat",
    "recordStart",
    "recordStop",
    "recordContinue",
    "undoContinue",
    "undoRecord",
    "playStart",
    "playStop",
    "pausePlayback",
    "setStartDelay",
};

// The window's top-left corner for a panel opened at the screen point (x, y): the pointer on
// its header, moved as little as needed to keep the whole window inside the work area of the
// monitor with that point (the first monitor's when no monitor has it).
platform::Point PanelTopLeft(platform::WindowServices& windows, int x, int y) {
  platform::Point at{x - kHeaderOffsetX, y - kHeaderOffsetY};
  std::optional<platform::Rect> area = windows.WorkAreaContaining(x, y);
  if (!area) area = windows.WorkAreaContaining(0, 0);
  if (!area) return at;
  at.x = std::max(area->x, std::min(at.x, area->x + area->width - kPanelWidth));
  at.y = std::max(area->y, std::min(at.y, area->y + area->height - kPanelHeight));
  return at;
}

// The drag of the panel window by its header, from beginWindowDrag to the button's release.
class PanelWindow {
 public:
  PanelWindow(platform::WebView& view, platform::WindowServices& windows)
      : view_(view), windows_(windows) {}

  void BeginDrag() {
    const auto cursor = windows_.PointerPosition();
    if (!cursor) return;
    dockTarget_ = windows_.FindTopLevelWindow(kMainWindowTitle);
    drag_.Begin(*cursor, view_.OuterRect(), dockTarget_ != nullptr);
    platform::PointerCaptureHandlers handlers;
    handlers.moved = [this](platform::Point p) { Moved(p); };
    handlers.released = [this] { Finish(true); };
    handlers.lost = [this] { Finish(false); };
    if (!windows_.CapturePointer(view_, std::move(handlers))) Finish(false);
  }

 private:
  void Moved(platform::Point cursor) {
    if (!drag_.dragging()) return;
    const auto target = dockTarget_ ? dockTarget_->CurrentRect() : std::nullopt;
    const PanelDrag::Step step = drag_.Move(cursor, target);
    view_.Move(step.topLeft.x, step.topLeft.y);
    if (step.hoverNow) SendPipeCommand("panelHover", *step.hoverNow ? "1" : "0");
  }

  void Finish(bool released) {
    if (!drag_.dragging()) return;
    const PanelDrag::End end = drag_.Finish(released);
    windows_.ReleasePointerCapture(view_);
    dockTarget_.reset();
    if (end.sendHoverOff) SendPipeCommand("panelHover", "0");
    // Dropped on the main window: the main page docks the panel once this process has ended.
    if (end.dock) view_.Terminate();
  }

  platform::WebView& view_;
  platform::WindowServices& windows_;
  PanelDrag drag_;
  std::unique_ptr<platform::ForeignWindow> dockTarget_;
};

void BindPanelFunctions(platform::WebView& view, platform::WindowServices& windows,
                        PanelWindow& window) {
  for (const char* name : kForwarded) {
    const std::string command = name;
    view.Bind(command, [command](const std::string& args) {
      SendPipeCommand(command, StripJsonArray(args));
      return std::string();
    });
  }
  // The live settings and state from the main process; empty (undefined on the page) without it.
  // A second at most: the page waits for the answer.
  constexpr std::int64_t kAnswerNs = 1'000'000'000;
  const std::pair<const char*, const char*> kReads[] = {
      {"getSettings", "settings|"},       {"getTrackerStatus", "status|"},
      {"getTiming", "timing|"},           {"getClickSequence", "sequence|"},
      {"getKeySpamText", "keyspamtext|"}, {"getPlayback", "playback|"},
      {"getStartDelays", "startdelays|"}};
  for (const auto& [function, message] : kReads) {
    const std::string ask = message;
    view.Bind(function, [ask](const std::string&) {
      return SendControlMessage(ask, kAnswerNs).value_or(std::string());
    });
  }
  // The macro editor's page read and its edits carry their arguments. An edit too long for one
  // message (the page's are far shorter) is not sent and answers nothing, as without a server.
  const std::pair<const char*, const char*> kEditorCalls[] = {{"getMacroEvents", "macroevents|"},
                                                              {"editMacro", "editmacro|"}};
  for (const auto& [function, prefix] : kEditorCalls) {
    const std::string head = prefix;
    view.Bind(function, [head](const std::string& args) {
      const std::string message = head + StripJsonArray(args);
      if (message.size() > kMaxPipeMessage) return std::string();
      return SendControlMessage(message, kAnswerNs).value_or(std::string());
    });
  }
  platform::WebView* v = &view;
  platform::WindowServices* ws = &windows;
  view.Bind("resizeWindow", [v, ws](const std::string& args) {
    ResizeWindowFromPage(*ws, v, StripJsonArray(args));
    return std::string();
  });
  view.Bind("beginWindowDrag", [&window](const std::string&) {
    window.BeginDrag();
    return std::string();
  });
  view.Bind("closeThisWindow", [v](const std::string&) {
    v->Terminate();
    return std::string();
  });
#if PULSEWRIGHT_TESTING
  // The end-to-end fixture page reports what it saw here.
  BindTestReport(view);
#endif
}

}  // namespace

int RunPanelProcess(platform::Desktop& desktop, const std::string& launchText,
                    const PanelPageSource& page) {
  const PanelLaunchArgs args = ParsePanelLaunchArgs(launchText);
  MigrateSettingsFilesHere();

  if (!desktop.StartUi()) return 1;
  // Off the screen until its frame and place are set: the first map is the only one.
  std::unique_ptr<platform::WebView> view =
      desktop.CreateWebView({.devTools = false, .startHidden = true});
  if (!view) return 1;
  const std::string title = "Pulsewright - " + args.title;
  view->SetTitle(title);
  view->SetSize(kPanelWidth, kPanelHeight);

  // A window that cannot be found by its title keeps the host's ordinary frame and place.
  platform::WindowServices& windows = desktop.Windows();
  if (platform::WebView* own = windows.FindOwnWindow(title)) {
    own->ApplyWindowIcons();
    windows.MakeFrameless(*own);
    if (args.x && args.y) {
      const platform::Point at = PanelTopLeft(windows, *args.x, *args.y);
      own->Move(at.x, at.y);
      own->SetSize(kPanelWidth, kPanelHeight);
    }
  }
  view->BringToForeground();
  // A window the desktop never shows would leave the tool in no window at all: the main page
  // is told, keeps the panel, and this process ends.
  bool shown = true;
  platform::WebView* v = view.get();
  windows.ConfirmShown(*view, [&shown, v, id = args.elementId](bool ok) {
    if (ok) return;
    shown = false;
    SendPipeCommand("panelNotShown", id);
    v->Terminate();
  });

  PanelWindow window(*view, windows);
  BindPanelFunctions(*view, windows, window);

  const std::string exeDir = platform::ExecutableDir();
  PanelPageSource::Page html;
  if (page.load) html = page.load(exeDir);
  if (!html.ok) {
    view->SetHtml("<h2>Error loading UI in child process</h2>");
  } else {
    std::string text = InjectIntoPage(html.text, args.themeKey, args.elementId);
    if (page.inlineVendorScripts) text = page.inlineVendorScripts(text, exeDir);
#if PULSEWRIGHT_TESTING
    // End-to-end tests drive a panel's real page through a script of their own, which runs
    // after the injection has made the page one panel.
    if (auto path = platform::GetEnv("PULSEWRIGHT_TEST_PANEL_SCRIPT")) {
      const std::size_t at = text.rfind("</body>");
      if (auto script = platform::ReadWholeFile(*path); script && at != std::string::npos) {
        text.insert(at, "<script>" + *script + "</script>");
      }
    }
#endif
    view->SetHtml(text);
  }

  // Until closeThisWindow, a drop on the main window, the window's close or SIGTERM.
  view->Run();
  view.reset();
  return shown ? 0 : 1;
}

}  // namespace pw
