#include "shell/main_window.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bridge/bridge.h"
#include "bridge/window_helpers.h"
#include "build_config.h"
#include "persistence/app_settings.h"
#include "platform/files.h"
#include "platform/page_script.h"
#include "platform/system.h"

namespace pw {
namespace {

// Scripts the page may reference and that are inlined, relative to ui/.
constexpr const char* kVendorScripts[] = {"vendor/Sortable.min.js"};

// Far beyond any page or script the program ships; a larger file there is not ours.
constexpr std::uint64_t kPageFileMaxBytes = 64 << 20;

bool ReadWhole(const std::string& path, std::string& out) {
  platform::FileText file = platform::ReadFileText(path, kPageFileMaxBytes);
  if (!file.ok()) return false;
  out = std::move(file.text);
  return true;
}

}  // namespace

PageFile LoadPageHtml(const std::string& exeDir) {
  PageFile page;
  page.path = exeDir + "/ui/index.html";
  page.ok = ReadWhole(page.path, page.text);
  if (!page.ok) page.text.clear();
  return page;
}

std::string InlineVendorScripts(const std::string& page, const std::string& exeDir) {
  std::string out = page;
  for (const char* entry : kVendorScripts) {
    const std::string tag = std::string("<script src=\"") + entry + "\"></script>";
    const std::size_t at = out.find(tag);
    if (at == std::string::npos) continue;
    std::string script;
    if (!ReadWhole(exeDir + "/ui/" + entry, script)) continue;
    // Inlined text ending the script element early would let the rest run as markup.
    if (script.find("</script>") != std::string::npos) continue;
    const std::size_t newSize = out.size() - tag.size() + 17 + script.size();
    if (newSize > kMaxPageBytes) continue;
    out.replace(at, tag.size(), "<script>" + script + "</script>");
  }
  return out;
}

MainWindow CreateMainWindow(platform::Desktop& desktop) {
  MainWindow w;
  if (!desktop.StartUi()) return w;
  w.view = desktop.CreateWebView({.devTools = false});
  if (!w.view) return w;
  platform::WebView* v = w.view.get();
  w.alive = std::make_shared<bool>(true);
  SetPageScriptSink([v, alive = w.alive](const std::string& script) {
    v->Dispatch([v, alive, script] {
      if (*alive) v->Eval(script);
    });
  });
  v->SetTitle(kMainWindowTitle);
  if (platform::WebView* found = desktop.Windows().FindOwnWindow(kMainWindowTitle)) {
    found->ApplyWindowIcons();
  }
  // The browser settings are fixed when the host is created (no context menu, zoom pinned,
  // no browser shortcuts, no developer tools).
  v->SetSize(420, 560);
  return w;
}

void ReleaseMainWindow(MainWindow& w) {
  SetPageScriptSink({});
  if (w.alive) *w.alive = false;
  w.view.reset();
}

void LoadMainPage(platform::WebView& view, platform::DialogServices& dialogs,
                  const std::string& exeDir) {
  PageFile page = LoadPageHtml(exeDir);
  if (!page.ok) {
    dialogs.ShowMessageBox("UI Error", "Failed to read:\n" + page.path);
    return;
  }
  std::string html = InlineVendorScripts(page.text, exeDir);
#if PULSEWRIGHT_TESTING
  // End-to-end tests watch the real page through a script of their own (it reports where the
  // controls are through __testReport), added where a detached panel's script goes.
  if (auto path = platform::GetEnv("PULSEWRIGHT_TEST_PAGE_SCRIPT")) {
    std::string script;
    const std::size_t at = html.rfind("</body>");
    if (ReadWhole(*path, script) && at != std::string::npos) {
      html.insert(at, "<script>" + script + "</script>");
    }
  }
#endif
  view.SetHtml(html);
}

std::optional<platform::Rect> StartupPlacement(const platform::Rect& saved,
                                               const std::optional<platform::Rect>& workArea) {
  if (!workArea) return std::nullopt;
  return platform::Rect{saved.x, saved.y, std::min(saved.width, workArea->width),
                        std::min(saved.height, workArea->height)};
}

void ApplyStartupWindowState(platform::WebView* window, platform::WindowServices& windows) {
  if (!window) return;
  const AppSettings& a = appSettings;
  if (a.positionKnown) {
    const platform::Rect saved{a.windowX, a.windowY, a.windowWidth, a.windowHeight};
    if (auto place = StartupPlacement(saved, windows.WorkAreaContaining(a.windowX, a.windowY))) {
      window->Move(place->x, place->y);
      window->SetOuterSize(place->width, place->height);
    }
  }
  // The placement capture: after a move or resize settles, and when the window goes away.
  auto capture = [window] {
    const platform::Rect r = window->NormalRect();
    CaptureWindowPlacement(r.x, r.y, r.width, r.height, window->IsMaximized());
  };
  window->OnGeometrySettled(capture);
  window->OnDestroy(capture);

  if (a.windowMaximized && !a.startMinimized) window->Maximize();
  if (a.alwaysOnTop) SetAlwaysOnTop(window, true);
  if (a.startMinimized) {
    window->Minimize();
  } else {
    BringToForeground(window);
  }
}

}  // namespace pw
