// Panel windows on GTK 3: frameless, and the pointer followed during a drag.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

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
