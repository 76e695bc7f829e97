#include "platform/gio/session_lock.h"

#include <gio/gio.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace pw::platform::gio {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

}  // namespace

// Session lock notices over D-Bus: logind's Lock and Unlock for our session on the system bus
// and the screensaver's ActiveChanged on the session bus. Signals are accepted only from the
// owner of the well-known name, so another client cannot fake them.
class SessionLockWatch::Impl {
 public:
  Impl() : context_(g_main_context_new()) {
    g_main_context_acquire(context_);
    g_main_context_push_thread_default(context_);
    WatchScreenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
    WatchScreenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver");
    WatchLogind();
    g_main_context_pop_thread_default(context_);
  }

  ~Impl() {
    for (auto& [bus, id] : subscriptions_) g_dbus_connection_signal_unsubscribe(bus, id);
    subscriptions_.clear();
    session_.reset();
    system_.reset();
    // Pending callbacks hold no reference to us once unsubscribed; drain them.
    while (g_main_context_iteration(context_, FALSE)) {}
    g_main_context_release(context_);
    g_main_context_unref(context_);
  }

  // Appends the descriptors the D-Bus context waits on to `fds` (from index `first`) and
  // lowers `timeoutMs` (-1: none) to its own next time-out.
  void Prepare(std::vector<pollfd>& fds, int& timeoutMs) {
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    priority_ = priority;
    int own = -1;
    gint n = g_main_context_query(context_, priority_, &own, gfds_.data(),
                                  static_cast<gint>(gfds_.size()));
    if (static_cast<std::size_t>(n) > gfds_.size()) {
      gfds_.resize(static_cast<std::size_t>(n));
      n = g_main_context_query(context_, priority_, &own, gfds_.data(), n);
    }
    used_ = static_cast<std::size_t>(n);
    first_ = fds.size();
    for (std::size_t i = 0; i < used_; ++i) {
      fds.push_back({gfds_[i].fd, static_cast<short>(gfds_[i].events), 0});
    }
    if (own >= 0 && (timeoutMs < 0 || own < timeoutMs)) timeoutMs = own;
  }

  // Runs the callbacks that became ready; the lock (true) and unlock (false) notices since the
  // last call, in arrival order.
  std::vector<bool> Dispatch(const std::vector<pollfd>& fds) {
    for (std::size_t i = 0; i < used_ && first_ + i < fds.size(); ++i) {
      gfds_[i].revents = static_cast<gushort>(fds[first_ + i].revents);
    }
    if (g_main_context_check(context_, priority_, gfds_.data(), static_cast<gint>(used_))) {
      g_main_context_dispatch(context_);
    }
    return std::exchange(notices_, {});
  }

 private:
  static void OnScreenSaver(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* params, gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(params, "(b)", &active);
    static_cast<Impl*>(self)->notices_.push_back(active != FALSE);
  }

  static void OnLock(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* signal, GVariant*, gpointer self) {
    static_cast<Impl*>(self)->notices_.push_back(std::strcmp(signal, "Lock") == 0);
  }

  GDBusConnection* Bus(GBusType type, std::unique_ptr<GDBusConnection, GObjectUnref>& slot) {
    if (!slot) slot.reset(g_bus_get_sync(type, nullptr, nullptr));
    return slot.get();
  }

  void WatchScreenSaver(const char* name, const char* path) {
    GDBusConnection* bus = Bus(G_BUS_TYPE_SESSION, session_);
    if (!bus) return;
    const guint id =
        g_dbus_connection_signal_subscribe(bus, name, name, "ActiveChanged", path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &OnScreenSaver, this, nullptr);
    subscriptions_.emplace_back(bus, id);
  }

  void WatchLogind() {
    const char* sessionId = g_getenv("XDG_SESSION_ID");
    if (!sessionId || !*sessionId) return;
    GDBusConnection* bus = Bus(G_BUS_TYPE_SYSTEM, system_);
    if (!bus) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "GetSession", g_variant_new("(s)", sessionId), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!reply) return;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    for (const char* signal : {"Lock", "Unlock"}) {
      const guint id = g_dbus_connection_signal_subscribe(
          bus, "org.freedesktop.login1", "org.freedesktop.login1.Session", signal, path, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &OnLock, this, nullptr);
      subscriptions_.emplace_back(bus, id);
    }
    g_variant_unref(reply);
  }

  GMainContext* context_;
  std::vector<GPollFD> gfds_ = std::vector<GPollFD>(4);
  std::size_t used_ = 0, first_ = 0;
  gint priority_ = 0;
  std::unique_ptr<GDBusConnection, GObjectUnref> session_;
  std::unique_ptr<GDBusConnection, GObjectUnref> system_;
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions_;
  std::vector<bool> notices_;
};

SessionLockWatch::SessionLockWatch() : impl_(std::make_unique<Impl>()) {}
SessionLockWatch::~SessionLockWatch() = default;

void SessionLockWatch::Prepare(std::vector<pollfd>& fds, int& timeoutMs) {
  impl_->Prepare(fds, timeoutMs);
}

std::vector<bool> SessionLockWatch::Dispatch(const std::vector<pollfd>& fds) {
  return impl_->Dispatch(fds);
}

}  // namespace pw::platform::gio
