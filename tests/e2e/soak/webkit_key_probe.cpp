// pw_webkit_key_probe [SECONDS]: how much a bare GTK window with a WebKit view keeps per key
// event it receives, with none of this program's code involved.
//
// The probe shows a blank page in a window of its own, takes the keyboard focus, and taps Shift
// every 10 ms through XTest (as the key spammer does) for SECONDS (default 120) after a 10 s
// warm-up. It prints its resident memory at the start and the end and the growth per key. Run it
// on an X server of its own (scripts/soak-webkit-keys does); with this probe as a reference, the
// soak's figures with the focus on the program's window can be told apart from growth of ours.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long RssKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Probe {
  Display* keys = nullptr;  // a connection of its own for the injected keys
  unsigned shift = 0;
  GtkWidget* window = nullptr;
  gint64 startedAt = 0;    // monotonic microseconds
  gint64 measureFrom = 0;  // end of the warm-up
  gint64 measureUntil = 0;
  long startRss = 0;
  long keysSent = 0;
  long keysAtStart = 0;
  bool focused = false;
};

gboolean Tick(gpointer data) {
  auto* p = static_cast<Probe*>(data);
  const gint64 now = g_get_monotonic_time();
  if (p->startRss == 0 && now >= p->measureFrom) {
    p->startRss = RssKb();
    p->keysAtStart = p->keysSent;
  }
  if (now >= p->measureUntil) {
    const long endRss = RssKb();
    const long keys = p->keysSent - p->keysAtStart;
    std::printf("probe: %ld key taps (press and release) into a bare WebKit view\n", keys);
    std::printf("probe: RSS kB %ld -> %ld (%+.2f%%), %.0f bytes per tap\n", p->startRss, endRss,
                p->startRss ? 100.0 * (endRss - p->startRss) / p->startRss : 0.0,
                keys ? 1024.0 * (endRss - p->startRss) / keys : 0.0);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (!p->focused) {
    // Without a window manager nobody gives the window the focus; once it is shown, take it.
    GdkWindow* shown = gtk_widget_get_window(p->window);
    if (!shown || !gdk_window_is_viewable(shown) || now < p->startedAt + G_USEC_PER_SEC) {
      return G_SOURCE_CONTINUE;
    }
    XSetInputFocus(p->keys, GDK_WINDOW_XID(shown), RevertToParent, CurrentTime);
    p->focused = true;
  }
  XTestFakeKeyEvent(p->keys, p->shift, True, CurrentTime);
  XTestFakeKeyEvent(p->keys, p->shift, False, CurrentTime);
  XFlush(p->keys);
  ++p->keysSent;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::atol(argv[1]) : 120;
  gtk_init(&argc, &argv);
  Probe p;
  p.keys = XOpenDisplay(nullptr);
  if (!p.keys) {
    std::fprintf(stderr, "probe: no X display\n");
    return 2;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(p.keys, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "probe: the X server has no XTest\n");
    return 2;
  }
  p.shift = XKeysymToKeycode(p.keys, XK_Shift_L);

  p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(p.window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<html><body>probe</body></html>", nullptr);
  gtk_window_set_default_size(GTK_WINDOW(p.window), 420, 560);
  gtk_widget_show_all(p.window);
  gtk_widget_grab_focus(view);

  p.startedAt = g_get_monotonic_time();
  p.measureFrom = p.startedAt + 10 * G_USEC_PER_SEC;
  p.measureUntil = p.measureFrom + seconds * G_USEC_PER_SEC;
  g_timeout_add(10, &Tick, &p);
  gtk_main();
  XCloseDisplay(p.keys);
  return 0;
}
