// The tray icon as a StatusNotifierItem on the session bus, with its menu as a dbusmenu, both
// served by this process over GDBus.
//
// The item registers with org.kde.StatusNotifierWatcher whenever that name has an owner, so the
// icon appears when a tray host starts after the program and comes back when the host is
// restarted. Without a session bus or a watcher nothing is shown and nothing is said: a desktop
// without a tray is an ordinary desktop, not an error.
//
// Everything here runs on the UI thread: the bus is reached asynchronously from the default main
// context, so the method calls of hosts arrive in the toolkit's loop.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_ui.h"

namespace pw::platform::gtk {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

constexpr char kMenuXml[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* p) const {
    if (p) g_dbus_node_info_unref(p);
  }
};

// One image of an icon: width, height and ARGB32 pixels in network byte order, as the item's
// pixmap properties carry them.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

Pixmap PixmapFromResource(const char* path) {
  Pixmap out;
  std::unique_ptr<GdkPixbuf, GObjectUnref> pixbuf(gdk_pixbuf_new_from_resource(path, nullptr));
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) return out;
  const int w = gdk_pixbuf_get_width(pixbuf.get());
  const int h = gdk_pixbuf_get_height(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  if (channels < 3 || w <= 0 || h <= 0) return out;
  out.width = w;
  out.height = h;
  out.argb.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + static_cast<std::ptrdiff_t>(x) * channels;
      out.argb.push_back(alpha ? p[3] : 0xFF);
      out.argb.push_back(p[0]);
      out.argb.push_back(p[1]);
      out.argb.push_back(p[2]);
    }
  }
  return out;
}

// The marker laid over the icon while something runs: a red dot in the lower right corner.
Pixmap BusyMarker() {
  constexpr int kSize = 16;
  Pixmap out{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  constexpr double cx = 11.5, cy = 11.5, r = 4.5;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy > r * r) continue;
      std::uint8_t* p = &out.argb[static_cast<std::size_t>(y * kSize + x) * 4];
      p[0] = 0xFF;
      p[1] = 0xE0;
      p[2] = 0x20;
      p[3] = 0x20;
    }
  }
  return out;
}

GVariant* PixmapArray(const std::vector<Pixmap>& images) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const Pixmap& p : images) {
    if (p.argb.empty()) continue;
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(),
                                                sizeof(std::uint8_t));
    g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&b);
}

class SniTray final : public TrayIcon {
 public:
  SniTray(TrayCommandFn onCommand, std::function<void()> shownChanged,
          std::shared_ptr<std::atomic<bool>> shown)
      : onCommand_(std::move(onCommand)),
        shownChanged_(std::move(shownChanged)),
        shown_(std::move(shown)),
        alive_(std::make_shared<SniTray*>(this)),
        cancel_(g_cancellable_new()),
        itemInfo_(g_dbus_node_info_new_for_xml(kItemXml, nullptr)),
        menuInfo_(g_dbus_node_info_new_for_xml(kMenuXml, nullptr)) {
    shown_->store(false);
    icon_ = {PixmapFromResource("/org/pulsewright/icons/icon-small.png"),
             PixmapFromResource("/org/pulsewright/icons/icon-big.png")};
    marker_ = {BusyMarker()};
    if (!itemInfo_ || !menuInfo_) return;
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &SniTray::OnBus, Token());
  }

  ~SniTray() override {
    *alive_ = nullptr;
    g_cancellable_cancel(cancel_.get());
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
      if (itemId_) g_dbus_connection_unregister_object(bus_.get(), itemId_);
      if (menuId_) g_dbus_connection_unregister_object(bus_.get(), menuId_);
    }
    shown_->store(false);
  }

  void Show(const TrayModel& model) override {
    if (model == model_) return;
    const TrayModel old = std::exchange(model_, model);
    if (!bus_) return;
    if (old.title != model_.title) Emit(kItemPath, "org.kde.StatusNotifierItem", "NewTitle");
    if (old.title != model_.title || old.tooltip != model_.tooltip) {
      Emit(kItemPath, "org.kde.StatusNotifierItem", "NewToolTip");
    }
    if (old.busy != model_.busy) Emit(kItemPath, "org.kde.StatusNotifierItem", "NewOverlayIcon");
    if (old.menu != model_.menu) {
      ++revision_;
      g_dbus_connection_emit_signal(bus_.get(), nullptr, kMenuPath, "com.canonical.dbusmenu",
                                    "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
    }
  }

  bool Shown() const override { return shown_->load(); }

 private:
  using Alive = std::shared_ptr<SniTray*>;

  // A reference for one asynchronous call's callback, which may run after we are gone.
  gpointer Token() const { return new Alive(alive_); }
  static SniTray* Redeem(gpointer token) {
    std::unique_ptr<Alive> box(static_cast<Alive*>(token));
    return **box;
  }

  static void OnBus(GObject*, GAsyncResult* result, gpointer token) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    SniTray* self = Redeem(token);
    if (!bus) return;  // no session bus: no tray, and nothing to say about it
    if (!self) {
      g_object_unref(bus);
      return;
    }
    self->Connected(bus);
  }

  void Connected(GDBusConnection* bus) {
    bus_.reset(bus);
    static const GDBusInterfaceVTable kItemVtable = {
        &SniTray::ItemCall, &SniTray::ItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable kMenuVtable = {
        &SniTray::MenuCall, &SniTray::MenuProperty, nullptr, {}};
    itemId_ = g_dbus_connection_register_object(bus, kItemPath, itemInfo_->interfaces[0],
                                                &kItemVtable, this, nullptr, nullptr);
    menuId_ = g_dbus_connection_register_object(bus, kMenuPath, menuInfo_->interfaces[0],
                                                &kMenuVtable, this, nullptr, nullptr);
    if (!itemId_ || !menuId_) return;
    watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTray::OnWatcherAppeared,
                                            &SniTray::OnWatcherVanished, this, nullptr);
  }

  static void OnWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // Registered under our unique name: every watcher accepts a bus name, and the item's
    // objects sit at the paths hosts look at first.
    g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, self->cancel_.get(),
                           &SniTray::OnRegistered, self->Token());
  }

  static void OnRegistered(GObject* source, GAsyncResult* result, gpointer token) {
    GVariant* reply =
        g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, nullptr);
    SniTray* self = Redeem(token);
    if (reply) g_variant_unref(reply);
    if (self) self->SetShown(reply != nullptr);
  }

  static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<SniTray*>(data)->SetShown(false);
  }

  void SetShown(bool shown) {
    if (shown_->exchange(shown) != shown && shownChanged_) shownChanged_();
  }

  void Emit(const char* path, const char* iface, const char* name) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path, iface, name, nullptr, nullptr);
  }

  // --- org.kde.StatusNotifierItem ---

  static GVariant* ItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* name, GError** error, gpointer data) {
    const auto* self = static_cast<SniTray*>(data);
    const std::string n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string("pulsewright");
    if (n == "Title") return g_variant_new_string(self->model_.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" ||
        n == "AttentionIconName" || n == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (n == "IconPixmap") return PixmapArray(self->icon_);
    if (n == "OverlayIconPixmap")
      return PixmapArray(self->model_.busy ? self->marker_ : NoImages());
    if (n == "AttentionIconPixmap") return PixmapArray(NoImages());
    if (n == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", PixmapArray(NoImages()), self->model_.title.c_str(),
                           self->model_.tooltip.c_str());
    }
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
  }

  static const std::vector<Pixmap>& NoImages() {
    static const std::vector<Pixmap> kNone;
    return kNone;
  }

  static void ItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A click on the icon; the host opens the menu itself on ContextMenu.
    if (std::string(method) == "Activate" && self->model_.activateCommand != 0) {
      self->Run(self->model_.activateCommand);
    }
  }

  // --- com.canonical.dbusmenu ---
  // Item 0 is the root; entry i of the model is item i + 1.

  static GVariant* MenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* name, GError** error, gpointer) {
    const std::string n = name;
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
  }

  const TrayMenuEntry* Entry(int id) const {
    if (id < 1 || id > static_cast<int>(model_.menu.size())) return nullptr;
    return &model_.menu[static_cast<std::size_t>(id - 1)];
  }

  bool Known(int id) const { return id == 0 || Entry(id) != nullptr; }

  GVariant* ItemProperties(int id) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (const TrayMenuEntry* e = Entry(id)) {
      if (e->separator) {
        g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(e->label.c_str()));
        g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
      }
      g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&b);
  }

  GVariant* Layout(int id, int depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (int i = 1; i <= static_cast<int>(model_.menu.size()); ++i) {
        g_variant_builder_add(&children, "v", Layout(i, depth > 0 ? depth - 1 : depth));
      }
    }
    return g_variant_new("(i@a{sv}@av)", id, ItemProperties(id), g_variant_builder_end(&children));
  }

  // Served after the reply, so that a command that ends the program never leaves the host
  // waiting for an answer.
  void Run(int command) {
    if (!onCommand_) return;
    auto* call = new std::pair<Alive, int>(alive_, command);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          auto* c = static_cast<std::pair<Alive, int>*>(p);
          if (SniTray* self = *c->first) self->onCommand_(c->second);
          return G_SOURCE_REMOVE;
        },
        call, +[](gpointer p) { delete static_cast<std::pair<Alive, int>*>(p); });
  }

  // True when the event was for a known item.
  bool HandleEvent(int id, const std::string& eventId) {
    const TrayMenuEntry* e = Entry(id);
    if (id != 0 && !e) return false;
    if (e && !e->separator && eventId == "clicked") Run(e->command);
    return true;
  }

  static void MenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                       gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string m = method;
    if (m == "GetLayout") {
      gint32 parent = 0, depth = -1;
      g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
      if (!self->Known(parent)) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "No menu item %d", parent);
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(u@(ia{sv}av))", self->revision_, self->Layout(parent, depth)));
    } else if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(aias)", &ids, nullptr);
      std::vector<int> wanted;
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) wanted.push_back(id);
      g_variant_iter_free(ids);
      if (wanted.empty()) {
        for (int i = 0; i <= static_cast<int>(self->model_.menu.size()); ++i) wanted.push_back(i);
      }
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      for (int i : wanted) {
        if (self->Known(i)) g_variant_builder_add(&b, "(i@a{sv})", i, self->ItemProperties(i));
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      GVariant* props = self->ItemProperties(id);
      GVariant* value = self->Known(id) ? g_variant_lookup_value(props, name, nullptr) : nullptr;
      g_variant_unref(g_variant_ref_sink(props));
      if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "No property %s on item %d", name, id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* eventId = nullptr;
      g_variant_get(params, "(i&svu)", &id, &eventId, nullptr, nullptr);
      const std::string ev = eventId;
      if (!self->Known(id)) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "No menu item %d", id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->HandleEvent(id, ev);
    } else if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* eventId = nullptr;
      std::vector<std::pair<int, std::string>> todo;
      while (g_variant_iter_next(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
        todo.emplace_back(id, eventId);
      }
      g_variant_iter_free(events);
      for (const auto& [i, ev] : todo) {
        if (!self->HandleEvent(i, ev)) g_variant_builder_add(&errors, "i", i);
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    } else if (m == "AboutToShow") {
      // The menu is always current: nothing to fetch before it opens.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai)", &ids);
      GVariantBuilder updates, errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id)) {
        if (!self->Known(id)) g_variant_builder_add(&errors, "i", id);
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates),
                                    g_variant_builder_end(&errors)));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "No method %s", method);
    }
  }

  TrayCommandFn onCommand_;
  std::function<void()> shownChanged_;
  std::shared_ptr<std::atomic<bool>> shown_;
  Alive alive_;  // points at us until the destructor runs
  std::unique_ptr<GCancellable, GObjectUnref> cancel_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> itemInfo_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> menuInfo_;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus_;
  guint itemId_ = 0;
  guint menuId_ = 0;
  guint watch_ = 0;
  guint32 revision_ = 1;
  TrayModel model_;
  std::vector<Pixmap> icon_;
  std::vector<Pixmap> marker_;
};

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon(TrayCommandFn onCommand,
                                         std::function<void()> shownChanged,
                                         std::shared_ptr<std::atomic<bool>> shown) {
  if (!UiStarted()) return nullptr;
  return std::make_unique<SniTray>(std::move(onCommand), std::move(shownChanged), std::move(shown));
}

}  // namespace pw::platform::gtk
