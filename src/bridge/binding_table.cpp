#include <memory>
#include <string_view>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/macro_editor.h"
#include "bridge/macro_exchange.h"
#include "bridge/status_report.h"
#include "bridge/tool_settings.h"
#include "bridge/window_helpers.h"
#include "build_config.h"
#include "engine/capture.h"
#include "engine/engine.h"
#include "persistence/page_functions.h"
#include "platform/files.h"
#include "platform/page_script.h"
#include "platform/process.h"
#include "platform/system.h"
#include "text/json_text.h"

namespace pw {
namespace {

platform::WebView* MainWindow(platform::Desktop& d) {
  return d.Windows().FindOwnWindow(kMainWindowTitle);
}

// "docs" answers what happened (the page says why nothing opened); the others answer nothing.
std::string OpenLink(platform::Desktop& d, const std::string& cleanedArg) {
  if (cleanedArg == "docs") {
    return OpenDocumentation(d.Dialogs(), platform::ExecutableDir(), build::kDocsUrl,
                             platform::RunningAsRoot());
  }
  if (cleanedArg == "discord") d.Dialogs().OpenUri(build::kCommunityUrl);
  return {};
}

// One row of the table: a synchronous page function over the cleaned argument text.
struct Row {
  const char* name;
  std::function<std::string(EngineState&, const std::string& cleaned)> fn;
};

// Empty reply for the functions that only act.
template <typename F>
std::function<std::string(EngineState&, const std::string&)> Acts(F f) {
  return [f](EngineState& s, const std::string& a) {
    f(s, a);
    return std::string();
  };
}

// The rows reach the desktop through `d`; MainPageFunctionNames builds them with null and only
// reads their names.
std::vector<Row> SyncRowsBeforeUpdate(platform::Desktop* d) {
  return {
      {"resizeWindow", Acts([d](EngineState&, const std::string& a) {
         ResizeWindowFromPage(d->Windows(), MainWindow(*d), a);
       })},
      {"updateSpammer", Acts(UpdateSpammer)},
      {"startSpammer",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqAutoStart); })},
      {"stopSpammer",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqAutoStop); })},
      {"updateKeySpam", Acts(UpdateKeySpam)},
      {"startKeySpam",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqKeySpamStart); })},
      {"stopKeySpam",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqKeySpamStop); })},
      {"removeKeySpamTarget",
       Acts([](EngineState& s, const std::string& a) { RemoveKeySpamTarget(s, a); })},
      {"setKeySpamChordMode", Acts(SetKeySpamChordMode)},
      {"pickLocation", Acts([](EngineState& s, const std::string&) { PickLocation(s); })},
      {"getAppSettings", [](EngineState& s, const std::string&) { return GetAppSettingsJson(s); }},
      {"markWarningSeen",
       [](EngineState& s, const std::string& a) { return MarkWarningSeen(s, a); }},
      {"setAppSetting",
       [d](EngineState& s, const std::string& a) {
         return SetAppSetting(s, a, [d](bool on) { SetAlwaysOnTop(MainWindow(*d), on); });
       }},
      {"setPanelOrder", [](EngineState& s, const std::string& a) { return SetPanelOrder(s, a); }},
      {"resetHotkeys", Acts([](EngineState& s, const std::string&) { ResetHotkeys(s); })},
      {"openLink", [d](EngineState&, const std::string& a) { return OpenLink(*d, a); }},
      {"getTrackerStatus",
       [](EngineState& s, const std::string&) { return GetTrackerStatus(s, panelProcesses); }},
      {"clearProfile", [](EngineState& s, const std::string& a) { return ClearProfile(s, a); }},
      {"addProfile", [](EngineState& s, const std::string& a) { return AddProfile(s, a); }},
      {"deleteProfile", [](EngineState& s, const std::string& a) { return DeleteProfile(s, a); }},
      {"switchProfile", [](EngineState& s, const std::string& a) { return SwitchProfile(s, a); }},
      {"getProfiles", [](EngineState& s, const std::string&) { return GetProfilesJson(s); }},
  };
}

// `history` is the macro editor's undo history, shared by its two functions and a panel's editor.
std::vector<Row> SyncRowsAfterUpdate(platform::Desktop* d, const std::string& desktopNotice,
                                     const std::shared_ptr<MacroHistory>& history) {
  return {
      {"getSettings", [](EngineState& s, const std::string&) { return GetSettingsJson(s); }},
      {"reassignKey", Acts([](EngineState& s, const std::string& a) { ReassignKey(s, a); })},
      // Added to the specified set: the page's macro options, holds and macro tool buttons.
      {"setRecordFilters", Acts(SetRecordFilters)},
      {"setPlaybackOptions", Acts(SetPlaybackOptions)},
      {"setHoldOptions", Acts(SetHoldOptions)},
      {"recordStart",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqRecordStart); })},
      {"recordStop",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqRecordStop); })},
      {"recordContinue",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqRecordContinue); })},
      {"undoContinue",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqUndoContinue); })},
      {"playStart",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqPlayStart); })},
      {"playStop",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqPlayStop); })},
      {"exportMacro",
       [d](EngineState& s, const std::string&) { return ExportMacro(s, d->Dialogs()); }},
      {"importMacro", nullptr},  // these two share the pending import; bound below
      {"applyImportedMacro", nullptr},
      {"getTheme", [](EngineState&, const std::string&) { return GetTheme(); }},
      {"setTheme", Acts([](EngineState&, const std::string& a) { SetTheme(a); })},
      // What this desktop cannot do, so the page can say so instead of failing silently.
      {"getDesktopInfo",
       [d, desktopNotice](EngineState&, const std::string&) {
         return DesktopInfoJson(d->Name(), d->Capabilities(), desktopNotice);
       }},
      // Ending a wait for a key or a point, a hotkey taken by another slot, the recording a
      // fresh one replaced, and profile names.
      {"cancelReassign", Acts([](EngineState& s, const std::string&) { CancelReassign(s); })},
      {"resolveHotkeyConflict", Acts(ResolveHotkeyConflict)},
      {"cancelPickLocation",
       Acts([](EngineState& s, const std::string&) { CancelPickLocation(s); })},
      {"undoRecord", Acts([](EngineState& s, const std::string&) { UndoRecord(s); })},
      {"renameProfile", [](EngineState& s, const std::string& a) { return RenameProfile(s, a); }},
      // Steering the player and the natural timing of the two periodic tools.
      {"getPlayback", [](EngineState& s, const std::string&) { return GetPlaybackJson(s); }},
      {"setPlayRepeat", Acts(SetPlayRepeat)},
      {"pausePlayback",
       Acts([](EngineState& s, const std::string&) { RaiseRequest(s, s.reqPlayPause); })},
      {"getTiming", [](EngineState& s, const std::string&) { return GetTimingJson(s); }},
      {"setTiming", Acts(SetTiming)},
      {"getStartDelays", [](EngineState& s, const std::string&) { return GetStartDelaysJson(s); }},
      {"setStartDelay", Acts(SetStartDelay)},
      {"getKeySpamText", [](EngineState& s, const std::string&) { return GetKeySpamTextJson(s); }},
      {"setKeySpamText", Acts(SetKeySpamTextFromPage)},
      {"getClickSequence",
       [](EngineState& s, const std::string&) { return GetClickSequenceJson(s); }},
      {"setClickSequenceOn", Acts(SetClickSequenceOn)},
      {"pickSequencePoint", Acts(PickSequencePoint)},
      {"removeSequencePoint", Acts(RemoveSequencePoint)},
      {"setSequencePointButton", Acts(SetSequencePointButtonFromPage)},
      {"clearClickSequence",
       Acts([](EngineState& s, const std::string&) { ClearClickSequence(s); })},
      // The macro editor: a page of the current recording at a time, and one compact operation
      // per edit. An edit is saved like a recording (NoticeChanges wakes the autosave).
      {"getMacroEvents",
       [history](EngineState& s, const std::string& a) { return GetMacroEvents(s, *history, a); }},
      {"editMacro",
       [history](EngineState& s, const std::string& a) { return EditMacro(s, *history, a); }},
  };
}

#if PULSEWRIGHT_TESTING
}  // namespace

void BindTestReport(platform::WebView& view) {
  view.Bind("__testReport", [](const std::string& args) {
    if (auto path = platform::GetEnv("PULSEWRIGHT_TEST_REPORT")) {
      (void)platform::AppendToFile(*path, args + "\n");
    }
    return std::string();
  });
}

namespace {

// Test-only functions for the end-to-end fixture page: a way to report what the page saw, a
// trigger for the three update callbacks, and a panel process to reap.
void BindTestFunctions(platform::WebView& view, EngineState& s) {
  BindTestReport(view);
  view.Bind("__testPostUpdateCallbacks", [](const std::string&) {
    // Posted from a worker, as the updater does.
    std::thread([] {
      PostScriptToPage("if (window.onUpdateAvailable) window.onUpdateAvailable(" +
                       JsonQuote("9.9.9") + "," + JsonQuote(build::kOwnVersion) + ");");
      PostScriptToPage("if (window.onUpdateProgress) onUpdateProgress(512,2048);");
      PostScriptToPage("if (window.onUpdateInstalling) onUpdateInstalling();");
    }).join();
    return std::string();
  });
  view.Bind("__testAddPanel", [&s](const std::string& args) {
    const std::vector<std::string> parts = SplitOn(StripJsonArray(args), ',');
    if (parts.size() != 2) return std::string();
    std::vector<std::string> argv = parts[1] == "live"
                                        ? std::vector<std::string>{"/bin/sleep", "60"}
                                        : std::vector<std::string>{"/bin/true"};
    auto child = platform::SpawnChild(argv);
    if (!child) return std::string();
    const int pid = child->Pid();
    MutexLock lock(s.profilesMutex);
    panelProcesses[parts[0]] = std::move(child);
    return std::to_string(pid);
  });
}
#endif

}  // namespace

const std::vector<std::string>& MainPageFunctionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Row& r : SyncRowsBeforeUpdate(nullptr)) out.push_back(r.name);
    out.push_back("startUpdate");
    for (const Row& r : SyncRowsAfterUpdate(nullptr, "", nullptr)) out.push_back(r.name);
    return out;
  }();
  return names;
}

void BindMainPageFunctions(platform::WebView& view, EngineState& s, platform::Desktop& desktop,
                           const MainPageHooks& hooks) {
  auto bindRow = [&view, &s](const Row& row) {
    auto fn = row.fn;
    EngineState* state = &s;
    // The getters change nothing; the page's status poll must not wake anyone.
    const bool reads = std::string_view(row.name).starts_with("get");
    view.Bind(row.name, [fn, state, reads](const std::string& args) {
      std::string reply = fn(*state, StripJsonArray(args));
      if (!reads) NoticeChanges(*state);
      return reply;
    });
  };
  for (const Row& row : SyncRowsBeforeUpdate(&desktop)) bindRow(row);

  platform::WebView* v = &view;
  auto startUpdate = hooks.startUpdate;
  view.BindAsync("startUpdate", [v, startUpdate](const std::string& id, const std::string& args) {
    if (startUpdate) {
      startUpdate(*v, id, args);
    } else {
      v->Resolve(id, 0, JsonQuote("Update failed: updates are not available in this build."));
    }
  });

  // The macro read by importMacro waits here for applyImportedMacro (UI thread only).
  auto pendingImport = std::make_shared<PendingImport>();
  platform::DialogServices* dialogs = &desktop.Dialogs();
  auto macroHistory = SharedMacroHistory();
  for (const Row& row : SyncRowsAfterUpdate(&desktop, hooks.desktopNotice, macroHistory)) {
    const std::string name = row.name;
    EngineState* state = &s;
    if (name == "importMacro") {
      view.Bind(name, [state, pendingImport, dialogs](const std::string&) {
        return ImportMacro(*state, *pendingImport, *dialogs);
      });
    } else if (name == "applyImportedMacro") {
      view.Bind(name, [state, pendingImport](const std::string&) {
        std::string reply = ApplyImportedMacro(*state, *pendingImport);
        NoticeChanges(*state);
        return reply;
      });
    } else {
      bindRow(row);
    }
  }

  // 40: detachPanel, provided by the panels subsystem.
  if (hooks.detachPanel) {
    auto detach = hooks.detachPanel;
    view.Bind("detachPanel", [detach](const std::string& args) { return detach(args); });
  }

  // setPopupColours(background, text, highlight, highlightText): the page's theme for the
  // pop-up menus the toolkit draws. Only "#rrggbb" fields are passed on.
  view.Bind("setPopupColours", [dialogs](const std::string& args) {
    const std::vector<std::string> f = SplitOn(StripJsonArray(args), ',');
    if (f.size() == 4) {
      platform::PopupColours c;
      c.background = platform::IsHexColour(f[0]) ? f[0] : "";
      c.text = platform::IsHexColour(f[1]) ? f[1] : "";
      c.highlight = platform::IsHexColour(f[2]) ? f[2] : "";
      c.highlightText = platform::IsHexColour(f[3]) ? f[3] : "";
      dialogs->SetPopupColours(c);
    }
    return std::string();
  });
  if (hooks.getThemes) {
    auto list = hooks.getThemes;
    view.Bind("getThemes", [list](const std::string&) { return list(); });
  }
  if (hooks.importTheme) {
    auto import = hooks.importTheme;
    view.Bind("importTheme", [import](const std::string&) { return import(); });
  }
  if (hooks.saveThemeFile) {
    auto save = hooks.saveThemeFile;
    view.Bind("saveThemeFile",
              [save](const std::string& args) { return save(StripJsonArray(args)); });
  }

#if PULSEWRIGHT_TESTING
  BindTestFunctions(view, s);
#endif
}

}  // namespace pw
