// bench_bare_window [--gtk-only] [PAGE.html]: the reference the idle and footprint figures are
// read against. A GTK window of the program's size; unless --gtk-only, with a WebKit view in it
// showing PAGE (loaded as text, as the program loads its own page) with WebKit's default
// settings, as a plain embedding would have it. Runs until SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

gboolean Quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  bool gtkOnly = false;
  std::string page = "<!doctype html><title>bare</title><p>bare</p>";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtk-only") == 0) {
      gtkOnly = true;
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      page = text.str();
    }
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
  gtk_window_set_title(GTK_WINDOW(window), "bare reference window");
  if (!gtkOnly) {
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, Quit, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
