// Interim host: a plain GTK window with its message loop. The page host replaces the body of
// this window with a WebKit view.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <map>

#include "platform/window.h"
#include "x11_display.h"

namespace pw::platform {
namespace {

class GtkHost final : public WebView {
 public:
  GtkHost() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkHost*>(self)->window_ = nullptr;
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     this);
    gtk_widget_show_all(window_);
  }
  ~GtkHost() override {
    if (window_) gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  void SetTitle(const std::string& title) override {
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  void SetSize(int width, int height) override {
    if (window_) gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  void Bind(const std::string& name, SyncFn fn) override { bindings_[name] = std::move(fn); }
  void Eval(const std::string&) override {}
  void SetHtml(const std::string&) override {}
  void Dispatch(std::function<void()> fn) override {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void Run() override {
    guint term = g_unix_signal_add(SIGTERM, &GtkHost::OnSignal, this);
    guint intr = g_unix_signal_add(SIGINT, &GtkHost::OnSignal, this);
    if (window_) gtk_main();
    g_source_remove(term);
    g_source_remove(intr);
  }
  void Terminate() override {
    Dispatch([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

 private:
  static gboolean OnSignal(gpointer) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  GtkWidget* window_ = nullptr;
  std::map<std::string, SyncFn> bindings_;
};

}  // namespace

std::unique_ptr<WebView> CreateWebView(const WebViewOptions&) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  x11::InstallDisplayLossHandler();
  return std::make_unique<GtkHost>();
}

}  // namespace pw::platform
