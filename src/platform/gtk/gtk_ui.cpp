// The toolkit's start, shared by every GTK desktop, and the monitors' geometry.
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_ui.h"

extern "C" GResource* pulsewright_get_resource(void);

namespace pw::platform::gtk {
namespace {

// Set once by StartUi on the UI thread; read there only.
enum class UiState { NotStarted, Started, Failed };
UiState uiState = UiState::NotStarted;

}  // namespace

bool UiStarted() { return uiState == UiState::Started; }

namespace {

// What the toolkit and the web view are told before they start, for one small local page drawn
// in software. Child programs opened for the user (a link's browser) do not get these.
constexpr std::pair<const char*, const char*> kToolkitEnvironment[] = {
    // The page's script runs in the script engine's interpreter: compiled code and the
    // compilers' data cost the web process 5-15 MiB and three threads, and a page that renders
    // a status and answers clicks gains nothing the user sees from them.
    {"JSC_useJIT", "0"},
    // Should the compilers be asked for all the same, one helper thread each instead of one
    // per core; the collector gets one helper too.
    {"JSC_numberOfGCMarkers", "1"},
    {"JSC_numberOfDFGCompilerThreads", "1"},
    {"JSC_numberOfFTLCompilerThreads", "1"},
    // Mesa's software rasteriser, where something still starts it, draws on its caller's
    // thread instead of starting one thread per core.
    {"LP_NUM_THREADS", "0"},
    // Nothing in this process draws with GL: GTK's windows and the page (hardware-acceleration
    // policy "never") are drawn in software. Without these three, GTK's GLX probe, the web
    // view's DMA-BUF frame import and its look-up of the GPU's render node each open a GL
    // display, which loads Mesa's software driver and its LLVM (about 10 MiB of this
    // process's own memory). The web view's frames then come as shared-memory images, as they
    // do for software drawing anyway; the web process is not told of a render node it would
    // not use.
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
};

// The names PrepareEnvironment set itself (not those the user had set). Written before any
// thread starts, read afterwards only.
std::vector<const char*> setForToolkit;

}  // namespace

void PrepareEnvironment() {
  for (const auto& [name, value] : kToolkitEnvironment) {
    if (std::getenv(name)) continue;
    setenv(name, value, 1);
    setForToolkit.push_back(name);
  }
}

const std::vector<const char*>& ToolkitEnvironmentSet() { return setForToolkit; }

bool StartUi() {
  if (uiState == UiState::NotStarted) {
    uiState = UiState::Failed;
    if (gtk_init_check(nullptr, nullptr)) {
      g_resources_register(pulsewright_get_resource());
      uiState = UiState::Started;
    }
  }
  return UiStarted();
}

std::optional<Rect> WorkAreaContaining(int x, int y) {
  if (!UiStarted()) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) {
      GdkRectangle wa;
      gdk_monitor_get_workarea(m, &wa);
      return Rect{wa.x, wa.y, wa.width, wa.height};
    }
  }
  return std::nullopt;
}

int PrimaryScreenHeight() {
  if (!UiStarted()) return 0;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m && display && gdk_display_get_n_monitors(display) > 0)
    m = gdk_display_get_monitor(display, 0);
  if (!m) return 0;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  return g.height;
}

void SetPopupColours(const PopupColours& c) {
  if (!UiStarted()) return;
  static GtkCssProvider* provider = nullptr;
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // Only checked colours reach the style text, so nothing else can be written into it.
  auto rule = [](const std::string& selector, const std::string& background,
                 const std::string& text) {
    std::string out;
    if (IsHexColour(background))
      out += "background-color: " + background + "; background-image: none; ";
    if (IsHexColour(text)) out += "color: " + text + "; ";
    return out.empty() ? std::string() : selector + " { " + out + "}\n";
  };
  // WebKitGTK shows a <select>'s list as a tree view in a pop-up window; context menus are
  // menus. Both take the page's colours.
  std::string css = rule("window.popup, treeview.view, menu, .menu", c.background, c.text);
  css += rule("treeview.view:selected, menu menuitem:hover, .menu menuitem:hover", c.highlight,
              c.highlightText);
  css += rule("menu menuitem:hover label, .menu menuitem:hover label", "", c.highlightText);
  if (IsHexColour(c.text)) {
    css +=
        "window.popup frame > border, window.popup scrolledwindow, menu { border-color: " + c.text +
        "; }\n";
  }
  gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), nullptr);
}

}  // namespace pw::platform::gtk
