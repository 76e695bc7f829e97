#include "portal_mode.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "evdev_keys.h"
#include "platform/files.h"
#include "pointer_position.h"
#include "wayland_outputs.h"

namespace pw::platform::wayland {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";
// Device types (keyboard | pointer) and "until the user revokes it".
constexpr std::uint32_t kKeyboardAndPointer = 3;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kMonitorSource = 1;
constexpr std::int32_t kWheelStep = 120;

// The session bus of this process; a connection of our own, so that its lifetime and the
// context its signals arrive in are ours alone.
GDBusConnection* ConnectSessionBus() {
  GError* error = nullptr;
  gchar* address = nullptr;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    address = g_strdup(env);
  } else {
    address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  }
  if (!address) {
    if (error) g_error_free(error);
    return nullptr;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (error) g_error_free(error);
  return bus;
}

// The portal's version of an interface, 0 when it has none.
std::uint32_t InterfaceVersion(GDBusConnection* bus, const char* interface) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  if (!reply) return 0;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::uint32_t version = 0;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return version;
}

// Our unique bus name as the portal puts it into request paths: ":1.42" becomes "1_42".
std::string SenderPathPart(GDBusConnection* bus) {
  std::string name = g_dbus_connection_get_unique_name(bus);
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

struct Response {
  bool arrived = false;
  std::uint32_t code = 2;
  GVariant* results = nullptr;  // ours to unref
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* response = static_cast<Response*>(data);
  if (response->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    return;
  }
  response->arrived = true;
  g_variant_get(parameters, "(u@a{sv})", &response->code, &response->results);
}

// Calls a portal method that answers through a Request object, waiting in `context` (the
// thread's default) for the Response signal. The signal is subscribed to before the call, on
// the path the portal derives from our unique name and `handleToken`, so it cannot be missed.
// False when the call failed (`error` says why) or `quit` was raised (`error` empty);
// otherwise `response` holds the code (0 granted, 1 refused by the user, 2 other) and results.
bool PortalRequest(GDBusConnection* bus, GMainContext* context, const std::atomic<bool>& quit,
                   const char* interface, const char* method, GVariant* args,
                   const std::string& handleToken, Response& response, std::string& error) {
  std::string path =
      std::string(kPortalPath) + "/request/" + SenderPathPart(bus) + "/" + handleToken;
  guint id = g_dbus_connection_signal_subscribe(bus, kPortalName, kRequest, "Response",
                                                path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                OnResponse, &response, nullptr);
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, interface, method,
                                                args, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                30000, nullptr, &failure);
  if (!reply) {
    error = std::string("The desktop portal did not answer ") + method +
            (failure ? std::string(": ") + failure->message : std::string());
    if (failure) g_error_free(failure);
    g_dbus_connection_signal_unsubscribe(bus, id);
    return false;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  if (path != handle) {
    // An older portal chose its own path: listen there instead.
    g_dbus_connection_signal_unsubscribe(bus, id);
    path = handle;
    id = g_dbus_connection_signal_subscribe(bus, kPortalName, kRequest, "Response", path.c_str(),
                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse,
                                            &response, nullptr);
  }
  g_variant_unref(reply);
  while (!response.arrived && !quit) g_main_context_iteration(context, TRUE);
  g_dbus_connection_signal_unsubscribe(bus, id);
  while (g_main_context_iteration(context, FALSE)) {}
  return response.arrived;
}

class PortalInjector final : public PortalInput {
 public:
  explicit PortalInjector(std::string tokenPath)
      : tokenPath_(std::move(tokenPath)),
        pointer_(std::make_shared<PointerPosition>()),
        context_(g_main_context_new()) {
    worker_ = std::thread([this] { SetUp(); });
  }

  ~PortalInjector() override {
    ReleaseHeld();
    quit_ = true;
    g_main_context_wakeup(context_);
    worker_.join();
    if (bus_) {
      if (!session_.empty()) {
        GVariant* r = g_dbus_connection_call_sync(bus_, kPortalName, session_.c_str(), kSession,
                                                  "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  2000, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_unref(context_);
  }

  State WaitSettled(int timeoutMs) override {
    std::unique_lock lock(mutex_);
    settled_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return state_ != State::Starting; });
    return state_;
  }

  std::string Status() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }

  void Send(const InputRecord& r) override {
    std::lock_guard lock(mutex_);
    if (state_ != State::Ready) return;
    if (r.type == InputType::Keyboard) {
      if (r.scanCode != 0) Key(r.scanCode, !(r.flags & kKeyUp));
      return;
    }
    if (r.flags & kMouseMove) Motion(r);
    const std::uint16_t xButton = r.mouseData == 2 ? BTN_EXTRA : BTN_SIDE;
    const std::pair<std::uint32_t, std::pair<std::uint16_t, bool>> buttons[] = {
        {kMouseLeftDown, {BTN_LEFT, true}},     {kMouseLeftUp, {BTN_LEFT, false}},
        {kMouseRightDown, {BTN_RIGHT, true}},   {kMouseRightUp, {BTN_RIGHT, false}},
        {kMouseMiddleDown, {BTN_MIDDLE, true}}, {kMouseMiddleUp, {BTN_MIDDLE, false}},
        {kMouseXDown, {xButton, true}},         {kMouseXUp, {xButton, false}},
    };
    for (const auto& [flag, press] : buttons) {
      if (r.flags & flag) Button(press.first, press.second);
    }
    // The records' wheel is positive away from the user, the portal's vertical axis (0) is
    // positive downwards; the horizontal one (1) is positive to the right in both.
    if (r.flags & kMouseWheel) {
      wheelRemainder_ += static_cast<std::int32_t>(r.mouseData);
      Wheel(wheelRemainder_, 0, -1);
    }
    if (r.flags & kMouseHWheel) {
      hwheelRemainder_ += static_cast<std::int32_t>(r.mouseData);
      Wheel(hwheelRemainder_, 1, 1);
    }
  }

  Point CursorPos() override { return pointer_->Get(); }
  ScreenSize PrimaryScreenSize() override { return pointer_->Bounds(); }
  std::uint16_t ScanCodeOf(std::uint32_t vk) override {
    if (vk >= 1 && vk <= 6 && vk != 3) return 0;
    return EvdevKeyOfVk(vk);
  }
  std::uint32_t DoubleClickTimeMs() override { return 400; }

  void ReleaseHeld() override {
    std::lock_guard lock(mutex_);
    if (state_ != State::Ready) return;
    for (std::uint16_t code : std::set<std::uint16_t>(heldKeys_)) Key(code, false);
    for (std::uint16_t b : std::set<std::uint16_t>(heldButtons_)) Button(b, false);
  }

 private:
  // Calls a portal method that answers through a Request object (see PortalRequest); on a
  // failed call the state becomes Failed.
  bool CallWithResponse(const char* interface, const char* method, GVariant* (*args)(void*),
                        void* argData, const std::string& handleToken, Response& response) {
    std::string error;
    if (PortalRequest(bus_, context_, quit_, interface, method, args(argData), handleToken,
                      response, error)) {
      return true;
    }
    if (!error.empty()) Fail(error);
    return false;
  }

  std::string NextToken() { return "pulsewright" + std::to_string(++tokenCounter_); }

  void Settle(State state, std::string status) {
    std::lock_guard lock(mutex_);
    state_ = state;
    status_ = std::move(status);
    settled_.notify_all();
  }
  void Fail(std::string status) {
    std::fprintf(stderr, "pulsewright: %s\n", status.c_str());
    Settle(State::Failed, std::move(status));
  }
  // A response other than 0: 1 is the user saying no.
  void Refused(const char* step, std::uint32_t code) {
    std::string status =
        code == 1 ? "Remote control was refused, so clicks and keys cannot be sent to other "
                    "programs. Restart the program to be asked again."
                  : std::string("The desktop portal could not ") + step +
                        ", so clicks and keys cannot be sent to other programs.";
    std::fprintf(stderr, "pulsewright: %s\n", status.c_str());
    Settle(code == 1 ? State::Refused : State::Failed, std::move(status));
  }

  void SetUp() {
    g_main_context_push_thread_default(context_);
    bus_ = ConnectSessionBus();
    if (!bus_) {
      Fail(
          "The session bus cannot be reached, so there is no desktop portal to send clicks and "
          "keys through.");
    } else {
      RunSession();
    }
    g_main_context_pop_thread_default(context_);
  }

  struct Args {
    std::string token;
    std::string sessionToken;
    std::string session;
    std::string restoreToken;
    std::uint32_t version = 0;
  };

  void RunSession() {
    {
      std::lock_guard lock(mutex_);
      status_ = "Waiting for permission to control the desktop.";
    }
    const bool screenCast = InterfaceVersion(bus_, kScreenCast) > 0;
    const std::uint32_t version = InterfaceVersion(bus_, kRemoteDesktop);
    Args a;

    a.token = NextToken();
    a.sessionToken = NextToken();
    Response created;
    if (!CallWithResponse(
            kRemoteDesktop, "CreateSession",
            [](void* d) -> GVariant* {
              auto* a = static_cast<Args*>(d);
              GVariantBuilder b;
              g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
              g_variant_builder_add(&b, "{sv}", "handle_token",
                                    g_variant_new_string(a->token.c_str()));
              g_variant_builder_add(&b, "{sv}", "session_handle_token",
                                    g_variant_new_string(a->sessionToken.c_str()));
              return g_variant_new("(a{sv})", &b);
            },
            &a, a.token, created)) {
      return;
    }
    if (created.code != 0) {
      if (created.results) g_variant_unref(created.results);
      return Refused("open a remote desktop session", created.code);
    }
    const gchar* session = nullptr;
    if (created.results) g_variant_lookup(created.results, "session_handle", "&s", &session);
    if (!session || !g_variant_is_object_path(session)) {
      if (created.results) g_variant_unref(created.results);
      return Fail("The desktop portal opened no remote desktop session.");
    }
    {
      std::lock_guard lock(mutex_);
      session_ = session;
    }
    a.session = session;
    g_variant_unref(created.results);

    if (version >= 2) {
      if (auto saved = tokenPath_.empty() ? std::nullopt : ReadOwnFile(tokenPath_)) {
        a.restoreToken = *saved;
      }
      while (!a.restoreToken.empty() &&
             (a.restoreToken.back() == '\n' || a.restoreToken.back() == '\r')) {
        a.restoreToken.pop_back();
      }
      if (!g_utf8_validate(a.restoreToken.c_str(), -1, nullptr)) a.restoreToken.clear();
    }
    a.token = NextToken();
    Response selected;
    // Older portals know neither persist_mode nor restore_token.
    a.version = version;
    if (!CallWithResponse(
            kRemoteDesktop, "SelectDevices",
            [](void* d) -> GVariant* {
              auto* a = static_cast<Args*>(d);
              GVariantBuilder b;
              g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
              g_variant_builder_add(&b, "{sv}", "handle_token",
                                    g_variant_new_string(a->token.c_str()));
              g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kKeyboardAndPointer));
              if (a->version >= 2) {
                g_variant_builder_add(&b, "{sv}", "persist_mode",
                                      g_variant_new_uint32(kPersistUntilRevoked));
                if (!a->restoreToken.empty()) {
                  g_variant_builder_add(&b, "{sv}", "restore_token",
                                        g_variant_new_string(a->restoreToken.c_str()));
                }
              }
              return g_variant_new("(oa{sv})", a->session.c_str(), &b);
            },
            &a, a.token, selected)) {
      return;
    }
    if (selected.results) g_variant_unref(selected.results);
    if (selected.code != 0) return Refused("select the keyboard and pointer", selected.code);

    // Absolute motion is given in the coordinates of a screen-cast stream: a monitor is asked
    // for so that "click at a point" has a place to go.
    if (screenCast) {
      a.token = NextToken();
      Response sources;
      if (!CallWithResponse(
              kScreenCast, "SelectSources",
              [](void* d) -> GVariant* {
                auto* a = static_cast<Args*>(d);
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&b, "{sv}", "handle_token",
                                      g_variant_new_string(a->token.c_str()));
                g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kMonitorSource));
                g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
                return g_variant_new("(oa{sv})", a->session.c_str(), &b);
              },
              &a, a.token, sources)) {
        return;
      }
      if (sources.results) g_variant_unref(sources.results);
      if (sources.code != 0) return Refused("select a screen", sources.code);
    }

    a.token = NextToken();
    Response started;
    if (!CallWithResponse(
            kRemoteDesktop, "Start",
            [](void* d) -> GVariant* {
              auto* a = static_cast<Args*>(d);
              GVariantBuilder b;
              g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
              g_variant_builder_add(&b, "{sv}", "handle_token",
                                    g_variant_new_string(a->token.c_str()));
              return g_variant_new("(osa{sv})", a->session.c_str(), "", &b);
            },
            &a, a.token, started)) {
      return;
    }
    if (started.code != 0) {
      if (started.results) g_variant_unref(started.results);
      return Refused("start remote control", started.code);
    }
    TakeStartResults(started.results);
    if (started.results) g_variant_unref(started.results);
  }

  void TakeStartResults(GVariant* results) {
    std::uint32_t devices = 0;
    const gchar* token = nullptr;
    GVariant* streams = nullptr;
    if (results) {
      g_variant_lookup(results, "devices", "u", &devices);
      g_variant_lookup(results, "restore_token", "&s", &token);
      streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    }
    if (token && *token && !tokenPath_.empty() && !WriteFileAtomically(tokenPath_, token)) {
      std::fprintf(stderr, "pulsewright: could not keep the remote control permission in %s\n",
                   tokenPath_.c_str());
    }
    bool haveStream = false;
    std::uint32_t node = 0;
    ScreenSize size{};
    if (streams && g_variant_n_children(streams) > 0) {
      GVariant* props = nullptr;
      g_variant_get_child(streams, 0, "(u@a{sv})", &node, &props);
      g_variant_lookup(props, "size", "(ii)", &size.width, &size.height);
      g_variant_unref(props);
      haveStream = true;
    }
    if (streams) g_variant_unref(streams);
    if (size.width <= 0 || size.height <= 0) size = QueryOutputSize();
    pointer_->SetBounds(size);
    pointer_->MoveTo({size.width / 2, size.height / 2});

    std::lock_guard lock(mutex_);
    stream_ = node;
    haveStream_ = haveStream;
    // Older portals report no devices; take the request as granted then.
    const bool keyboard = devices == 0 || (devices & 1);
    const bool pointer = devices == 0 || (devices & 2);
    keyboard_ = keyboard;
    pointerDevice_ = pointer;
    state_ = State::Ready;
    status_ = std::string("Clicks and keys go through the desktop's remote control") +
              (!keyboard  ? " (without the keyboard)"
               : !pointer ? " (without the pointer)"
                          : "") +
              (haveStream ? "" : "; clicks at a point land where the pointer is") + ".";
    settled_.notify_all();
  }

  // Fire and forget: the Notify methods return nothing, and one connection keeps their order.
  void Notify(const char* method, GVariant* args) {
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kRemoteDesktop, method, args, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  GVariant* Options() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

  // The helpers below are called with mutex_ held and the session ready.
  void Key(std::uint16_t code, bool down) {
    if (!keyboard_) return;
    Notify("NotifyKeyboardKeycode", g_variant_new("(o@a{sv}iu)", session_.c_str(), Options(),
                                                  std::int32_t{code}, down ? 1u : 0u));
    if (down) {
      heldKeys_.insert(code);
    } else {
      heldKeys_.erase(code);
    }
  }

  void Button(std::uint16_t code, bool down) {
    if (!pointerDevice_) return;
    Notify("NotifyPointerButton", g_variant_new("(o@a{sv}iu)", session_.c_str(), Options(),
                                                std::int32_t{code}, down ? 1u : 0u));
    if (down) {
      heldButtons_.insert(code);
    } else {
      heldButtons_.erase(code);
    }
  }

  void Wheel(std::int32_t& remainder, std::uint32_t axis, std::int32_t sign) {
    const std::int32_t notches = remainder / kWheelStep;
    remainder -= notches * kWheelStep;
    if (notches == 0 || !pointerDevice_) return;
    Notify("NotifyPointerAxisDiscrete",
           g_variant_new("(o@a{sv}ui)", session_.c_str(), Options(), axis, sign * notches));
  }

  void Motion(const InputRecord& r) {
    if (!pointerDevice_) return;
    const ScreenSize size = pointer_->Bounds();
    if (r.flags & kMouseAbsolute) {
      if (size.width <= 0 || size.height <= 0) return;
      auto toPixel = [](std::int32_t n, std::int32_t s) {
        const std::int64_t scaled = static_cast<std::int64_t>(n) * s;
        return static_cast<std::int32_t>((scaled + 32768) / 65536);
      };
      const Point p{std::clamp(toPixel(r.dx, size.width), 0, size.width - 1),
                    std::clamp(toPixel(r.dy, size.height), 0, size.height - 1)};
      const Point from = pointer_->Get();
      pointer_->MoveTo(p);
      if (haveStream_) {
        // The middle of the target pixel, in the stream's coordinates.
        Notify("NotifyPointerMotionAbsolute",
               g_variant_new("(o@a{sv}udd)", session_.c_str(), Options(), stream_, p.x + 0.5,
                             p.y + 0.5));
      } else {
        Notify("NotifyPointerMotion", g_variant_new("(o@a{sv}dd)", session_.c_str(), Options(),
                                                    double(p.x - from.x), double(p.y - from.y)));
      }
    } else if (r.dx != 0 || r.dy != 0) {
      pointer_->MoveBy(r.dx, r.dy);
      Notify("NotifyPointerMotion",
             g_variant_new("(o@a{sv}dd)", session_.c_str(), Options(), double(r.dx), double(r.dy)));
    }
  }

  const std::string tokenPath_;
  std::shared_ptr<PointerPosition> pointer_;
  GMainContext* context_;
  std::atomic<bool> quit_{false};
  GDBusConnection* bus_ = nullptr;  // set by the worker before it settles; then constant
  int tokenCounter_ = 0;            // the worker's
  std::thread worker_;

  mutable std::mutex mutex_;
  std::condition_variable settled_;
  // Below: GUARDED_BY(mutex_).
  State state_ = State::Starting;
  std::string status_ = "Waiting for permission to control the desktop.";
  std::string session_;
  std::uint32_t stream_ = 0;
  bool haveStream_ = false;
  bool keyboard_ = false;
  bool pointerDevice_ = false;
  std::set<std::uint16_t> heldKeys_;
  std::set<std::uint16_t> heldButtons_;
  std::int32_t wheelRemainder_ = 0;
  std::int32_t hwheelRemainder_ = 0;
};

constexpr char kGlobalShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
// Our shortcut ids: "vk117" for the key with virtual key 117.
constexpr char kShortcutPrefix[] = "vk";

// What the user's shortcut settings are offered as the preferred trigger of a hotkey, in the
// key names those settings use; empty where the key has no such simple name.
std::string PreferredTrigger(std::uint32_t vk) {
  if (vk >= 0x70 && vk <= 0x87) return "F" + std::to_string(vk - 0x70 + 1);
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
    return std::string(1, static_cast<char>(vk >= 'A' ? vk - 'A' + 'a' : vk));
  }
  return {};
}

// Hotkeys as the portal's global shortcuts: one per wanted key, bound in a session of our own;
// Activated and Deactivated give press and release. The desktop decides which key triggers a
// shortcut (the user may change it there), and swallows it.
class PortalHotkeys final : public InputCapture {
 public:
  void Run(CaptureSink& sink) override {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
      std::lock_guard lock(mutex_);
      context_ = context;
    }
    if (GDBusConnection* bus = ConnectSessionBus()) {
      Serve(bus, context, sink);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    {
      std::lock_guard lock(mutex_);
      context_ = nullptr;
    }
    while (g_main_context_iteration(context, FALSE)) {}
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // The loop sleeps until the portal signals or this wakes it to look at the grab set again.
  void RequestGrabUpdate() override {
    std::lock_guard lock(mutex_);
    if (context_) g_main_context_wakeup(context_);
  }
  void RequestQuit() override {
    quit_ = true;
    std::lock_guard lock(mutex_);
    if (context_) g_main_context_wakeup(context_);
  }
  std::vector<std::uint32_t> HotkeyConflicts() override {
    std::lock_guard lock(mutex_);
    return conflicts_;
  }

 private:
  struct Listener {
    CaptureSink* sink;
    std::string session;
  };

  static void OnShortcut(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* signal, GVariant* parameters, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &id);
    const std::string name = id;
    if (listener->session != session || name.rfind(kShortcutPrefix, 0) != 0) return;
    const auto vk = static_cast<std::uint32_t>(
        std::strtoul(name.c_str() + std::strlen(kShortcutPrefix), nullptr, 10));
    if (vk == 0) return;
    listener->sink->OnKey(KeyHookEvent{vk, std::strcmp(signal, "Activated") == 0, false});
  }

  void Serve(GDBusConnection* bus, GMainContext* context, CaptureSink& sink) {
    Response created;
    std::string error;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string("pulsewrighthk1"));
    g_variant_builder_add(&b, "{sv}", "session_handle_token",
                          g_variant_new_string("pulsewrighthk"));
    if (!PortalRequest(bus, context, quit_, kGlobalShortcuts, "CreateSession",
                       g_variant_new("(a{sv})", &b), "pulsewrighthk1", created, error)) {
      if (!error.empty()) std::fprintf(stderr, "pulsewright: %s\n", error.c_str());
      return;
    }
    const gchar* session = nullptr;
    if (created.results) g_variant_lookup(created.results, "session_handle", "&s", &session);
    Listener listener{&sink, session && created.code == 0 ? session : ""};
    if (created.results) g_variant_unref(created.results);
    if (listener.session.empty() || !g_variant_is_object_path(listener.session.c_str())) {
      std::fprintf(stderr, "pulsewright: the desktop portal opened no global shortcuts session\n");
      return;
    }
    const guint activated = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kGlobalShortcuts, "Activated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnShortcut, &listener, nullptr);
    const guint deactivated = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kGlobalShortcuts, "Deactivated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnShortcut, &listener, nullptr);
    // The grab set is looked at after every shortcut signal and whenever a change elsewhere
    // is announced (RequestGrabUpdate); nothing else wakes the loop.
    std::set<std::uint32_t> bound;
    int requests = 1;
    while (!quit_) {
      std::set<std::uint32_t> want;
      const GrabSet grabs = sink.WantedGrabs();
      for (std::uint32_t vk : grabs.keys) want.insert(vk);
      if (want != bound && !Bind(bus, context, listener.session, want, ++requests)) break;
      bound = want;
      g_main_context_iteration(context, TRUE);
    }
    g_dbus_connection_signal_unsubscribe(bus, activated);
    g_dbus_connection_signal_unsubscribe(bus, deactivated);
    GVariant* r = g_dbus_connection_call_sync(bus, kPortalName, listener.session.c_str(), kSession,
                                              "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              2000, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

  // Binds one shortcut per key; the keys the portal did not bind are the conflicts. False when
  // the portal failed or we are quitting.
  bool Bind(GDBusConnection* bus, GMainContext* context, const std::string& session,
            const std::set<std::uint32_t>& keys, int request) {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (std::uint32_t vk : keys) {
      GVariantBuilder info;
      g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
      const std::string description = "Pulsewright: " + EvdevKeyName(vk);
      g_variant_builder_add(&info, "{sv}", "description",
                            g_variant_new_string(description.c_str()));
      if (const std::string trigger = PreferredTrigger(vk); !trigger.empty()) {
        g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                              g_variant_new_string(trigger.c_str()));
      }
      const std::string id = kShortcutPrefix + std::to_string(vk);
      g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &info);
    }
    const std::string token = "pulsewrighthk" + std::to_string(request);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    Response response;
    std::string error;
    if (!PortalRequest(
            bus, context, quit_, kGlobalShortcuts, "BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), token,
            response, error)) {
      if (!error.empty()) std::fprintf(stderr, "pulsewright: %s\n", error.c_str());
      return false;
    }
    std::set<std::uint32_t> granted;
    if (response.code == 0 && response.results) {
      if (GVariant* list =
              g_variant_lookup_value(response.results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
        for (gsize i = 0; i < g_variant_n_children(list); ++i) {
          const gchar* id = nullptr;
          g_variant_get_child(list, i, "(&s@a{sv})", &id, nullptr);
          const std::string name = id;
          if (name.rfind(kShortcutPrefix, 0) == 0) {
            granted.insert(static_cast<std::uint32_t>(
                std::strtoul(name.c_str() + std::strlen(kShortcutPrefix), nullptr, 10)));
          }
        }
        g_variant_unref(list);
      }
    }
    if (response.results) g_variant_unref(response.results);
    std::vector<std::uint32_t> conflicts;
    for (std::uint32_t vk : keys) {
      if (!granted.count(vk)) conflicts.push_back(vk);
    }
    std::lock_guard lock(mutex_);
    conflicts_ = std::move(conflicts);
    return true;
  }

  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  GMainContext* context_ = nullptr;       // GUARDED_BY(mutex_); the running loop's
  std::vector<std::uint32_t> conflicts_;  // GUARDED_BY(mutex_)
};

}  // namespace

bool RemoteDesktopPortalAvailable() {
  GDBusConnection* bus = ConnectSessionBus();
  if (!bus) return false;
  const bool ok = InterfaceVersion(bus, kRemoteDesktop) > 0;
  g_object_unref(bus);
  return ok;
}

bool GlobalShortcutsPortalAvailable() {
  GDBusConnection* bus = ConnectSessionBus();
  if (!bus) return false;
  const bool ok = InterfaceVersion(bus, kGlobalShortcuts) > 0;
  g_object_unref(bus);
  return ok;
}

std::unique_ptr<InputCapture> CreatePortalHotkeys() { return std::make_unique<PortalHotkeys>(); }

std::unique_ptr<PortalInput> CreatePortalInput(const std::string& tokenPath) {
  return std::make_unique<PortalInjector>(tokenPath);
}

}  // namespace pw::platform::wayland
