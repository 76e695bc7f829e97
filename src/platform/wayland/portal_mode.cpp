#include "portal_mode.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "evdev_keys.h"
#include "injected_records.h"
#include "platform/files.h"
#include "platform/mutex.h"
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
// How long one click or key may wait for the portal before it is given up.
constexpr int kNotifyTimeoutMs = 1000;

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

// Starts the options of a request: a dictionary whose first entry is the request's
// handle_token, which names the Request object the answer comes on.
void BeginOptions(GVariantBuilder& b, const std::string& handleToken) {
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
}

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
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MutexLock lock(mutex_);
    while (state_ == State::Starting) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      settled_.WaitFor(mutex_, left);
    }
    return state_;
  }

  std::string Status() const override {
    MutexLock lock(mutex_);
    return status_;
  }

  void Send(const InputRecord& r) override {
    MutexLock lock(mutex_);
    if (state_ != State::Ready) return;
    if (r.type == InputType::Keyboard) {
      if (r.scanCode != 0) Key(r.scanCode, !(r.flags & kKeyUp));
      return;
    }
    if (r.flags & kMouseMove) Motion(r);
    for (const ButtonChange& c : ButtonChangesOf(r)) Button(c.code, c.down);
    // The records' wheel is positive away from the user, the portal's vertical axis (0) is
    // positive downwards; the horizontal one (1) is positive to the right in both.
    const auto delta = static_cast<std::int32_t>(r.mouseData);
    if (r.flags & kMouseWheel) Wheel(TakeWheelNotches(wheelRemainder_, delta), 0, -1);
    if (r.flags & kMouseHWheel) Wheel(TakeWheelNotches(hwheelRemainder_, delta), 1, 1);
  }

  Point CursorPos() override { return pointer_->Get(); }
  ScreenSize PrimaryScreenSize() override { return pointer_->Bounds(); }
  std::uint16_t ScanCodeOf(std::uint32_t vk) override { return InjectedKeyCodeOf(vk); }
  std::uint32_t DoubleClickTimeMs() override { return 400; }

  void ReleaseHeld() override {
    MutexLock lock(mutex_);
    if (state_ != State::Ready) return;
    for (std::uint16_t code : std::set<std::uint16_t>(heldKeys_)) Key(code, false);
    for (std::uint16_t b : std::set<std::uint16_t>(heldButtons_)) Button(b, false);
  }

 private:
  // Calls a portal method that answers through a Request object (see PortalRequest); on a
  // failed call the state becomes Failed.
  bool CallWithResponse(const char* interface, const char* method, GVariant* args,
                        const std::string& handleToken, Response& response) {
    std::string error;
    if (PortalRequest(bus_, context_, quit_, interface, method, args, handleToken, response,
                      error)) {
      return true;
    }
    if (!error.empty()) Fail(error);
    return false;
  }

  std::string NextToken() { return "pulsewright" + std::to_string(++tokenCounter_); }

  void Settle(State state, std::string status) {
    MutexLock lock(mutex_);
    state_ = state;
    status_ = std::move(status);
    settled_.NotifyAll();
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

  void RunSession() {
    {
      MutexLock lock(mutex_);
      status_ = "Waiting for permission to control the desktop.";
    }
    const bool screenCast = InterfaceVersion(bus_, kScreenCast) > 0;
    const std::uint32_t version = InterfaceVersion(bus_, kRemoteDesktop);
    GVariantBuilder b;

    std::string token = NextToken();
    const std::string sessionToken = NextToken();
    Response created;
    BeginOptions(b, token);
    g_variant_builder_add(&b, "{sv}", "session_handle_token",
                          g_variant_new_string(sessionToken.c_str()));
    if (!CallWithResponse(kRemoteDesktop, "CreateSession", g_variant_new("(a{sv})", &b), token,
                          created)) {
      return;
    }
    if (created.code != 0) {
      if (created.results) g_variant_unref(created.results);
      return Refused("open a remote desktop session", created.code);
    }
    const gchar* handle = nullptr;
    if (created.results) g_variant_lookup(created.results, "session_handle", "&s", &handle);
    if (!handle || !g_variant_is_object_path(handle)) {
      if (created.results) g_variant_unref(created.results);
      return Fail("The desktop portal opened no remote desktop session.");
    }
    const std::string session = handle;
    {
      MutexLock lock(mutex_);
      session_ = session;
    }
    g_variant_unref(created.results);

    std::string restoreToken;
    if (version >= 2) {
      if (auto saved = tokenPath_.empty() ? std::nullopt : ReadOwnFile(tokenPath_)) {
        restoreToken = *saved;
      }
      while (!restoreToken.empty() &&
             (restoreToken.back() == '\n' || restoreToken.back() == '\r')) {
        restoreToken.pop_back();
      }
      if (!g_utf8_validate(restoreToken.c_str(), -1, nullptr)) restoreToken.clear();
    }
    token = NextToken();
    Response selected;
    BeginOptions(b, token);
    g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kKeyboardAndPointer));
    // Older portals know neither persist_mode nor restore_token.
    if (version >= 2) {
      g_variant_builder_add(&b, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      if (!restoreToken.empty()) {
        g_variant_builder_add(&b, "{sv}", "restore_token",
                              g_variant_new_string(restoreToken.c_str()));
      }
    }
    if (!CallWithResponse(kRemoteDesktop, "SelectDevices",
                          g_variant_new("(oa{sv})", session.c_str(), &b), token, selected)) {
      return;
    }
    if (selected.results) g_variant_unref(selected.results);
    if (selected.code != 0) return Refused("select the keyboard and pointer", selected.code);

    // Absolute motion is given in the coordinates of a screen-cast stream: a monitor is asked
    // for so that "click at a point" has a place to go.
    if (screenCast) {
      token = NextToken();
      Response sources;
      BeginOptions(b, token);
      g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kMonitorSource));
      g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
      if (!CallWithResponse(kScreenCast, "SelectSources",
                            g_variant_new("(oa{sv})", session.c_str(), &b), token, sources)) {
        return;
      }
      if (sources.results) g_variant_unref(sources.results);
      if (sources.code != 0) return Refused("select a screen", sources.code);
    }

    token = NextToken();
    Response started;
    BeginOptions(b, token);
    if (!CallWithResponse(kRemoteDesktop, "Start",
                          g_variant_new("(osa{sv})", session.c_str(), "", &b), token, started)) {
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

    MutexLock lock(mutex_);
    stream_ = node;
    haveStream_ = haveStream;
    // Older portals report no devices; take the request as granted then.
    const bool keyboard = devices == 0 || (devices & 1);
    const bool pointer = devices == 0 || (devices & 2);
    keyboard_ = keyboard;
    pointerDevice_ = pointer;
    state_ = State::Ready;
    // A portal of version 1 (xdg-desktop-portal 1.16, on GNOME 43 and KDE 5.27 alike) gives no
    // token: GNOME asks at every start, KDE asks nobody.
    const bool kept = token && *token;
    status_ = std::string("Clicks and keys go through the desktop's remote control") +
              (!keyboard  ? " (without the keyboard)"
               : !pointer ? " (without the pointer)"
                          : "") +
              (haveStream ? "" : "; clicks at a point land where the pointer is") + "." +
              (kept ? " The desktop keeps the permission for the next start."
                    : " The desktop's portal keeps no permission, so where it asks (GNOME "
                      "does), it asks again at every start.");
    settled_.NotifyAll();
  }

  // Each call waits for its answer before the next one goes out. One connection keeps the
  // order of the calls only as far as the portal: xdg-desktop-portal handles every call on a
  // thread of its own and passes it on from there, so calls sent back to back reach the desktop
  // in any order. GNOME's mutter then drops a release that overtook its press, and the press
  // after it, as a button pressed twice: up to one click in twelve was lost at a 5 ms interval.
  // Once the portal has answered, it has passed the call on, and the desktop's side keeps the
  // order from there.
  void Notify(const char* method, GVariant* args) PW_REQUIRES(mutex_) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, kRemoteDesktop,
                                                  method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kNotifyTimeoutMs, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      notifyFailed_ = false;
      return;
    }
    // Said once per run of failures, not once per click.
    if (!notifyFailed_) {
      std::fprintf(stderr, "pulsewright: the desktop portal refused %s: %s\n", method,
                   error ? error->message : "no answer");
    }
    notifyFailed_ = true;
    if (error) g_error_free(error);
  }
  GVariant* Options() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

  // The helpers below are called with the session ready.
  void Key(std::uint16_t code, bool down) PW_REQUIRES(mutex_) {
    if (!keyboard_) return;
    Notify("NotifyKeyboardKeycode", g_variant_new("(o@a{sv}iu)", session_.c_str(), Options(),
                                                  std::int32_t{code}, down ? 1u : 0u));
    if (down) {
      heldKeys_.insert(code);
    } else {
      heldKeys_.erase(code);
    }
  }

  void Button(std::uint16_t code, bool down) PW_REQUIRES(mutex_) {
    if (!pointerDevice_) return;
    Notify("NotifyPointerButton", g_variant_new("(o@a{sv}iu)", session_.c_str(), Options(),
                                                std::int32_t{code}, down ? 1u : 0u));
    if (down) {
      heldButtons_.insert(code);
    } else {
      heldButtons_.erase(code);
    }
  }

  void Wheel(std::int32_t notches, std::uint32_t axis, std::int32_t sign) PW_REQUIRES(mutex_) {
    if (notches == 0 || !pointerDevice_) return;
    Notify("NotifyPointerAxisDiscrete",
           g_variant_new("(o@a{sv}ui)", session_.c_str(), Options(), axis, sign * notches));
  }

  void Motion(const InputRecord& r) PW_REQUIRES(mutex_) {
    if (!pointerDevice_) return;
    const ScreenSize size = pointer_->Bounds();
    if (r.flags & kMouseAbsolute) {
      if (size.width <= 0 || size.height <= 0) return;
      const Point p{PixelOfNormalised(r.dx, size.width), PixelOfNormalised(r.dy, size.height)};
      const Point from = pointer_->Get();
      pointer_->MoveTo(p);
      if (haveStream_) {
        // Inside the target pixel, in the stream's coordinates, and nearer its top left corner
        // than its middle: mutter keeps the fraction, KWin rounds to the nearest pixel (its
        // middle, 300.5, landed on 301).
        Notify("NotifyPointerMotionAbsolute",
               g_variant_new("(o@a{sv}udd)", session_.c_str(), Options(), stream_, p.x + 0.25,
                             p.y + 0.25));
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

  mutable Mutex mutex_;
  CondVar settled_;
  State state_ PW_GUARDED_BY(mutex_) = State::Starting;
  std::string status_ PW_GUARDED_BY(mutex_) = "Waiting for permission to control the desktop.";
  std::string session_ PW_GUARDED_BY(mutex_);
  std::uint32_t stream_ PW_GUARDED_BY(mutex_) = 0;
  bool haveStream_ PW_GUARDED_BY(mutex_) = false;
  bool keyboard_ PW_GUARDED_BY(mutex_) = false;
  bool pointerDevice_ PW_GUARDED_BY(mutex_) = false;
  bool notifyFailed_ PW_GUARDED_BY(mutex_) = false;
  std::set<std::uint16_t> heldKeys_ PW_GUARDED_BY(mutex_);
  std::set<std::uint16_t> heldButtons_ PW_GUARDED_BY(mutex_);
  std::int32_t wheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
  std::int32_t hwheelRemainder_ PW_GUARDED_BY(mutex_) = 0;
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
      MutexLock lock(mutex_);
      context_ = context;
    }
    if (GDBusConnection* bus = ConnectSessionBus()) {
      Serve(bus, context, sink);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    {
      MutexLock lock(mutex_);
      context_ = nullptr;
    }
    while (g_main_context_iteration(context, FALSE)) {}
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // The loop sleeps until the portal signals or this wakes it to look at the grab set again.
  void RequestGrabUpdate() override {
    MutexLock lock(mutex_);
    if (context_) g_main_context_wakeup(context_);
  }
  void RequestQuit() override {
    quit_ = true;
    MutexLock lock(mutex_);
    if (context_) g_main_context_wakeup(context_);
  }
  std::vector<std::uint32_t> HotkeyConflicts() override {
    MutexLock lock(mutex_);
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
    BeginOptions(b, "pulsewrighthk1");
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
      // A quit asked for while Bind waited for the portal may have spent its wake-up there:
      // look again before sleeping.
      if (quit_) break;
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
    BeginOptions(options, token);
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
    if (granted.empty() && !keys.empty()) {
      // Nothing bound at all is the desktop declining, not other programs holding every key:
      // KDE 5.27 binds nothing for a program outside a sandbox (it has no application id).
      if (!saidNoneBound_) {
        std::fprintf(stderr,
                     "pulsewright: the desktop bound none of the hotkeys as global shortcuts; "
                     "bind pulsewright --toggle=... in its shortcut settings instead\n");
      }
      saidNoneBound_ = true;
    } else {
      for (std::uint32_t vk : keys) {
        if (!granted.count(vk)) conflicts.push_back(vk);
      }
    }
    MutexLock lock(mutex_);
    conflicts_ = std::move(conflicts);
    return true;
  }

  std::atomic<bool> quit_{false};
  bool saidNoneBound_ = false;  // the loop's
  Mutex mutex_;
  GMainContext* context_ PW_GUARDED_BY(mutex_) = nullptr;  // the running loop's
  std::vector<std::uint32_t> conflicts_ PW_GUARDED_BY(mutex_);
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
