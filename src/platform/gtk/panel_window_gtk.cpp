// Panel windows on GTK 3: frameless, and the pointer followed during a drag.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/gtk/gtk_ui.h"
#include "platform/panel_window.h"

namespace pw::platform {
namespace {

// Set by the page host on its GtkWindow (webview_webkit.cpp).
constexpr char kHostKey[] = "pw-webview-host";
constexpr char kCaptureKey[] = "pw-panel-capture";

GtkWidget* WindowOf(WebView& view) {
  void* wanted = dynamic_cast<void*>(&view);
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    auto* w = static_cast<GtkWidget*>(l->data);
    if (g_object_get_data(G_OBJECT(w), kHostKey) == wanted) found = w;
  }
  g_list_free(all);
  return found;
}

struct Capture {
  PointerCaptureHandlers handlers;
  bool active = false;
  gulong motion = 0, release = 0, broken = 0;
};

Capture* CaptureOf(GtkWidget* w) {
  return static_cast<Capture*>(g_object_get_data(G_OBJECT(w), kCaptureKey));
}

gboolean OnMotion(GtkWidget* w, GdkEventMotion* ev, gpointer) {
  Capture* c = CaptureOf(w);
  if (!c || !c->active) return FALSE;
  if (c->handlers.moved)
    c->handlers.moved(Point{static_cast<int>(ev->x_root), static_cast<int>(ev->y_root)});
  return TRUE;
}

gboolean OnRelease(GtkWidget* w, GdkEventButton* ev, gpointer) {
  Capture* c = CaptureOf(w);
  if (!c || !c->active || ev->button != 1) return FALSE;
  if (c->handlers.released) c->handlers.released();
  return TRUE;
}

gboolean OnBroken(GtkWidget* w, GdkEvent*, gpointer) {
  Capture* c = CaptureOf(w);
  if (!c || !c->active) return FALSE;
  c->active = false;
  if (c->handlers.lost) c->handlers.lost();
  return FALSE;
}

}  // namespace

namespace gtk {

void MakeFrameless(WebView& view) {
  GtkWidget* w = WindowOf(view);
  if (!w) return;
  // Off the screen while its frame and place change, so it does not flash where the desktop
  // first put it; the caller shows it again (BringToForeground) once it is placed.
  gtk_widget_hide(w);
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
}

namespace {

// One wait for a window to be mapped: the map event, or the deadline of the current try.
struct ShownWatch {
  GtkWidget* window = nullptr;
  std::function<void(bool)> done;
  gulong mapHandler = 0;
  gulong destroyHandler = 0;
  guint timer = 0;
  int triesLeft = 1;
};

// How long a window manager gets to map a window before the next try.
constexpr guint kShowTryMs = 2500;
// The pause between withdrawing a window and mapping it again, so that the window manager
// has seen the withdrawal before the new map request.
constexpr guint kWithdrawnPauseMs = 300;

// Ends the wait; `done` is told unless the window went away first (nothing left to show).
void FinishWatch(ShownWatch* watch, std::optional<bool> shown) {
  if (watch->timer) g_source_remove(watch->timer);
  g_signal_handler_disconnect(watch->window, watch->mapHandler);
  g_signal_handler_disconnect(watch->window, watch->destroyHandler);
  std::function<void(bool)> done = std::move(watch->done);
  delete watch;
  if (done && shown) done(*shown);
}

gboolean OnShownDeadline(gpointer data) {
  auto* watch = static_cast<ShownWatch*>(data);
  watch->timer = 0;
  if (watch->triesLeft-- <= 0) {
    FinishWatch(watch, false);
    return G_SOURCE_REMOVE;
  }
  // Withdrawn, and asked for again once the window manager has let it go.
  gtk_widget_hide(watch->window);
  watch->timer = g_timeout_add(
      kWithdrawnPauseMs,
      +[](gpointer data) -> gboolean {
        auto* watch = static_cast<ShownWatch*>(data);
        gtk_widget_show(watch->window);
        gtk_window_present_with_time(GTK_WINDOW(watch->window), GDK_CURRENT_TIME);
        watch->timer = g_timeout_add(kShowTryMs, &OnShownDeadline, watch);
        return G_SOURCE_REMOVE;
      },
      watch);
  return G_SOURCE_REMOVE;
}

}  // namespace

void ConfirmShown(WebView& view, std::function<void(bool shown)> done) {
  GtkWidget* w = WindowOf(view);
  if (!w) {
    done(false);
    return;
  }
  // Asked for right after the window's map request: its map event is still to come.
  auto* watch = new ShownWatch{w, std::move(done)};
  // The map event comes from the X server's MapNotify: the window is on the screen.
  watch->mapHandler = g_signal_connect(
      w, "map-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer data) -> gboolean {
        // A late map of the first try, arriving while the window is withdrawn for the second,
        // is not the window on the screen.
        if (gtk_widget_get_visible(window)) FinishWatch(static_cast<ShownWatch*>(data), true);
        return FALSE;
      }),
      watch);
  watch->destroyHandler =
      g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         FinishWatch(static_cast<ShownWatch*>(data), std::nullopt);
                       }),
                       watch);
  watch->timer = g_timeout_add(kShowTryMs, &OnShownDeadline, watch);
}

std::optional<Point> PointerPosition() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return Point{x, y};
}

bool CapturePointer(WebView& view, PointerCaptureHandlers handlers) {
  GtkWidget* w = WindowOf(view);
  GdkWindow* gw = w ? gtk_widget_get_window(w) : nullptr;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  if (!gw || !seat) return false;
  Capture* c = CaptureOf(w);
  if (!c) {
    c = new Capture;
    g_object_set_data_full(G_OBJECT(w), kCaptureKey, c,
                           [](gpointer p) { delete static_cast<Capture*>(p); });
    c->motion = g_signal_connect(w, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
    c->release = g_signal_connect(w, "button-release-event", G_CALLBACK(OnRelease), nullptr);
    c->broken = g_signal_connect(w, "grab-broken-event", G_CALLBACK(OnBroken), nullptr);
  }
  // The grab reports what the window's event mask asks for.
  gdk_window_set_events(
      gw, static_cast<GdkEventMask>(gdk_window_get_events(gw) | GDK_POINTER_MOTION_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_PRESS_MASK));
  c->handlers = std::move(handlers);
  c->active = true;
  if (gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                    nullptr) != GDK_GRAB_SUCCESS) {
    c->active = false;
    return false;
  }
  // The page asks for the drag after its mousedown; a short click may be over already.
  GdkModifierType mask{};
  gdk_device_get_state(gdk_seat_get_pointer(seat), gw, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK) && c->active && c->handlers.released) c->handlers.released();
  return true;
}

void ReleasePointerCapture(WebView& view) {
  GtkWidget* w = WindowOf(view);
  Capture* c = w ? CaptureOf(w) : nullptr;
  if (!c || !c->active) return;
  c->active = false;
  if (GdkDisplay* display = gdk_display_get_default()) {
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_seat_ungrab(seat);
  }
}

}  // namespace gtk
}  // namespace pw::platform
