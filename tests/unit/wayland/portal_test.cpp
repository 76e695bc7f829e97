// The remote desktop portal path against a portal of our own on a private session bus: the
// session is set up as the interface describes, the consent token is kept and offered again,
// injected input becomes the right Notify calls, and a refusal is reported, not crashed on.
#include "platform/wayland/portal_mode.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pw::platform::wayland {
namespace {

constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyPointerMotion"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyPointerAxisDiscrete"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="i" direction="in"/></method>
    <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

constexpr std::uint32_t kStream = 42;

// A private bus (dbus-daemon started and stopped by pid) with our portal on it, served by a
// thread of its own. It answers every request at once with `startResponse` for Start and
// records what it was asked, one line per call.
class FakePortal {
 public:
  // (All methods but the constructor, the destructor and the call lists run on the service
  // thread.)
  explicit FakePortal(const std::string& dir, std::uint32_t startResponse)
      : startResponse_(startResponse) {
    const std::string config = dir + "/bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    int out[2];
    if (pipe(out) != 0) return;
    daemon_ = fork();
    if (daemon_ == 0) {
      close(out[0]);
      const std::string fd = "--print-address=" + std::to_string(out[1]);
      execlp("dbus-daemon", "dbus-daemon", "--nofork", ("--config-file=" + config).c_str(),
             fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[512];
    std::string line;
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0) {
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) return;
    address_ = line.substr(0, line.find('\n'));
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { Serve(ready); });
    if (!started.get()) address_.clear();
  }

  ~FakePortal() {
    if (thread_.joinable()) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
      thread_.join();
    }
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }

  const std::string& Address() const { return address_; }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls once at least `count` have arrived (or after two seconds).
  std::vector<std::string> WaitForCalls(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Calls().size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Calls();
  }
  std::vector<std::string> NotifyCalls() {
    std::vector<std::string> out;
    for (const std::string& c : Calls()) {
      if (c.rfind("Notify", 0) == 0) out.push_back(c);
    }
    return out;
  }

 private:
  void Serve(std::promise<bool>& ready) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = bus_ ? g_dbus_node_info_new_for_xml(kIntrospection, nullptr) : nullptr;
    bool ok = info != nullptr;
    static const GDBusInterfaceVTable vtable = {OnCall, OnGetProperty, nullptr, {}};
    for (int i = 0; ok && i < 3; ++i) {
      ok = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                             info->interfaces[i], &vtable, this, nullptr,
                                             nullptr) != 0;
    }
    if (ok) {
      GVariant* r = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      ok = r != nullptr;
      if (r) g_variant_unref(r);
    }
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    if (info) g_dbus_node_info_unref(info);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*,
                                 const gchar* interface, const gchar*, GError**, gpointer) {
    return g_variant_new_uint32(std::string(interface).find("RemoteDesktop") ? 5u : 2u);
  }

  static std::string Opt(GVariant* options, const char* key) {
    GVariant* v = g_variant_lookup_value(options, key, nullptr);
    if (!v) return "-";
    std::string s;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
      s = g_variant_get_string(v, nullptr);
    } else {
      gchar* text = g_variant_print(v, FALSE);
      s = text;
      g_free(text);
    }
    g_variant_unref(v);
    return s;
  }

  static void OnCall(GDBusConnection* bus, const gchar* sender, const gchar*,
                     const gchar* interface, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<FakePortal*>(data)->Handle(bus, sender, interface, method, params, invocation);
  }

  void Handle(GDBusConnection* bus, const std::string& sender, const std::string& interface,
              const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
    const bool shortcuts = interface == "org.freedesktop.portal.GlobalShortcuts";
    std::ostringstream line;
    line << method;
    if (method.rfind("Notify", 0) == 0) {
      const gchar* session = nullptr;
      g_variant_get_child(params, 0, "&o", &session);
      line << (session == session_ ? "" : " (another session)");
      for (gsize i = 2; i < g_variant_n_children(params); ++i) {
        GVariant* v = g_variant_get_child_value(params, i);
        gchar* text = g_variant_print(v, FALSE);
        line << ' ' << text;
        g_free(text);
        g_variant_unref(v);
      }
      Record(line.str());
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    GVariant* options = g_variant_get_child_value(params, g_variant_n_children(params) - 1);
    const std::string token = Opt(options, "handle_token");
    std::string part = sender.substr(1);
    for (char& c : part) c = c == '.' ? '_' : c;
    const std::string request = "/org/freedesktop/portal/desktop/request/" + part + "/" + token;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::uint32_t code = 0;
    if (method == "CreateSession") {
      std::string& session = shortcuts ? shortcutSession_ : session_;
      session = "/org/freedesktop/portal/desktop/session/" + part + "/" +
                Opt(options, "session_handle_token");
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(session.c_str()));
      if (shortcuts) line << " (shortcuts)";
      std::lock_guard lock(mutex_);
      client_ = sender;
    } else if (method == "BindShortcuts") {
      // Every shortcut is bound but the one for F12, which "the user" gives no key; none at all
      // where the desktop binds nothing for this program (KDE 5.27 outside a sandbox).
      GVariant* list = g_variant_get_child_value(params, 1);
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        const gchar* id = nullptr;
        GVariant* info = nullptr;
        g_variant_get_child(list, i, "(&s@a{sv})", &id, &info);
        line << ' ' << id << ':' << Opt(info, "preferred_trigger");
        if (std::string(id) != "vk123" && !bindNothing_) {
          g_variant_builder_add(&bound, "(s@a{sv})", id, info);
        }
        g_variant_unref(info);
      }
      g_variant_unref(list);
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    } else if (method == "SelectDevices") {
      line << " types=" << Opt(options, "types") << " persist_mode=" << Opt(options, "persist_mode")
           << " restore_token=" << Opt(options, "restore_token");
    } else if (method == "SelectSources") {
      line << " types=" << Opt(options, "types");
    } else if (method == "Start") {
      code = startResponse_;
      if (code == 0) {
        g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(3));
        g_variant_builder_add(
            &results, "{sv}", "restore_token",
            g_variant_new_string(("granted-" + std::to_string(++grants_)).c_str()));
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&props, "{sv}", "size", g_variant_new("(ii)", 1920, 1080));
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        g_variant_builder_add(&streams, "(ua{sv})", kStream, &props);
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
      }
    }
    g_variant_unref(options);
    Record(line.str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    g_dbus_connection_emit_signal(bus, sender.c_str(), request.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", code, &results), nullptr);
  }

 public:
  // From now on BindShortcuts answers with no shortcut bound.
  void BindNothing() { bindNothing_ = true; }
  // Emits Activated or Deactivated for shortcut `id` of the shortcuts session.
  void Shortcut(const std::string& id, bool activated) {
    struct Emit {
      FakePortal* self;
      std::string id;
      bool activated;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* e = static_cast<Emit*>(d);
          std::string client;
          {
            std::lock_guard lock(e->self->mutex_);
            client = e->self->client_;
          }
          g_dbus_connection_emit_signal(
              e->self->bus_, client.c_str(), "/org/freedesktop/portal/desktop",
              "org.freedesktop.portal.GlobalShortcuts", e->activated ? "Activated" : "Deactivated",
              g_variant_new("(ost@a{sv})", e->self->shortcutSession_.c_str(), e->id.c_str(),
                            guint64{1}, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
              nullptr);
          return G_SOURCE_REMOVE;
        },
        new Emit{this, id, activated}, [](gpointer d) { delete static_cast<Emit*>(d); });
  }

 private:
  void Record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }

  const std::uint32_t startResponse_;
  std::atomic<bool> bindNothing_{false};
  pid_t daemon_ = -1;
  std::string address_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string session_;          // the service thread's
  std::string shortcutSession_;  // the service thread's
  std::string client_;           // GUARDED_BY(mutex_)
  int grants_ = 0;               // the service thread's
  std::mutex mutex_;
  std::vector<std::string> calls_;  // GUARDED_BY(mutex_)
};

class PortalTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pw-portal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    tokenPath_ = dir_ + "/remote-desktop-token";
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) savedAddress_ = old;
  }
  void TearDown() override {
    if (savedAddress_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::system(("rm -rf " + dir_).c_str());
  }
  std::unique_ptr<FakePortal> StartPortal(std::uint32_t startResponse) {
    auto portal = std::make_unique<FakePortal>(dir_, startResponse);
    if (!portal->Address().empty())
      setenv("DBUS_SESSION_BUS_ADDRESS", portal->Address().c_str(), 1);
    return portal;
  }

  std::string dir_;
  std::string tokenPath_;
  std::optional<std::string> savedAddress_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

InputRecord Mouse(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0,
                  std::uint32_t data = 0) {
  InputRecord r;
  r.flags = flags;
  r.dx = dx;
  r.dy = dy;
  r.mouseData = data;
  return r;
}

TEST_F(PortalTest, ConsentIsAskedOnceAndItsTokenOfferedOnTheNextStart) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  auto portal = StartPortal(0);
  ASSERT_FALSE(portal->Address().empty());
  ASSERT_TRUE(RemoteDesktopPortalAvailable());
  {
    auto input = CreatePortalInput(tokenPath_);
    ASSERT_EQ(input->WaitSettled(5000), PortalInput::State::Ready) << input->Status();
  }
  EXPECT_EQ(ReadFile(tokenPath_), "granted-1");
  struct stat st {};
  ASSERT_EQ(stat(tokenPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    auto input = CreatePortalInput(tokenPath_);
    ASSERT_EQ(input->WaitSettled(5000), PortalInput::State::Ready) << input->Status();
  }
  EXPECT_EQ(ReadFile(tokenPath_), "granted-2");
  const std::vector<std::string> expected = {
      "CreateSession",         "SelectDevices types=3 persist_mode=2 restore_token=-",
      "SelectSources types=1", "Start",
      "CreateSession",         "SelectDevices types=3 persist_mode=2 restore_token=granted-1",
      "SelectSources types=1", "Start",
  };
  EXPECT_EQ(portal->Calls(), expected);
}

TEST_F(PortalTest, InjectedInputBecomesTheNotifyCallsOfTheSession) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  auto portal = StartPortal(0);
  ASSERT_FALSE(portal->Address().empty());
  auto input = CreatePortalInput(tokenPath_);
  ASSERT_EQ(input->WaitSettled(5000), PortalInput::State::Ready) << input->Status();
  EXPECT_EQ(input->PrimaryScreenSize().width, 1920);

  InputRecord key;
  key.type = InputType::Keyboard;
  key.scanCode = input->ScanCodeOf('A');
  struct Case {
    InputRecord record;
    std::vector<std::string> calls;
  };
  InputRecord keyUp = key;
  keyUp.flags = kKeyUp;
  const Case cases[] = {
      // A click at (100, 200): the middle of that pixel of the stream, then press and release.
      {Mouse(kMouseMove | kMouseAbsolute, (100 * 65536 + 960) / 1920, (200 * 65536 + 540) / 1080),
       {"NotifyPointerMotionAbsolute 42 100.25 200.25"}},
      {Mouse(kMouseLeftDown), {"NotifyPointerButton 272 1"}},
      {Mouse(kMouseLeftUp), {"NotifyPointerButton 272 0"}},
      {Mouse(kMouseRightDown | kMouseRightUp),
       {"NotifyPointerButton 273 1", "NotifyPointerButton 273 0"}},
      {Mouse(kMouseXDown, 0, 0, 2), {"NotifyPointerButton 276 1"}},
      {Mouse(kMouseXUp, 0, 0, 2), {"NotifyPointerButton 276 0"}},
      {Mouse(kMouseMove, 5, -3), {"NotifyPointerMotion 5.0 -3.0"}},
      // A notch away from the user scrolls up; half notches add up.
      {Mouse(kMouseWheel, 0, 0, 120), {"NotifyPointerAxisDiscrete 0 -1"}},
      {Mouse(kMouseWheel, 0, 0, 60), {}},
      {Mouse(kMouseWheel, 0, 0, 60), {"NotifyPointerAxisDiscrete 0 -1"}},
      {Mouse(kMouseHWheel, 0, 0, 240), {"NotifyPointerAxisDiscrete 1 2"}},
      {key, {"NotifyKeyboardKeycode " + std::to_string(KEY_A) + " 1"}},
      {keyUp, {"NotifyKeyboardKeycode " + std::to_string(KEY_A) + " 0"}},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    input->Send(c.record);
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    const std::size_t before = portal->Calls().size() - portal->NotifyCalls().size();
    portal->WaitForCalls(before + want.size());
    EXPECT_EQ(portal->NotifyCalls(), want) << "after case " << (&c - cases);
  }
  EXPECT_EQ(input->CursorPos(), (Point{105, 197}));

  // Whatever is still held is let go.
  input->Send(key);
  input->Send(Mouse(kMouseMiddleDown));
  input->ReleaseHeld();
  want.push_back("NotifyKeyboardKeycode " + std::to_string(KEY_A) + " 1");
  want.push_back("NotifyPointerButton 274 1");
  want.push_back("NotifyKeyboardKeycode " + std::to_string(KEY_A) + " 0");
  want.push_back("NotifyPointerButton 274 0");
  portal->WaitForCalls(4 + want.size());
  EXPECT_EQ(portal->NotifyCalls(), want);
}

TEST_F(PortalTest, ARefusalIsReportedAndNothingIsSent) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  auto portal = StartPortal(1);
  ASSERT_FALSE(portal->Address().empty());
  auto input = CreatePortalInput(tokenPath_);
  EXPECT_EQ(input->WaitSettled(5000), PortalInput::State::Refused);
  EXPECT_NE(input->Status().find("refused"), std::string::npos) << input->Status();
  input->Send(Mouse(kMouseLeftDown | kMouseLeftUp));
  input->ReleaseHeld();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(portal->NotifyCalls().empty());
  EXPECT_FALSE(access(tokenPath_.c_str(), F_OK) == 0) << "no token is kept after a refusal";
}

TEST_F(PortalTest, NoPortalOnTheBusIsNoRemoteDesktop) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/nothing-here").c_str(), 1);
  EXPECT_FALSE(RemoteDesktopPortalAvailable());
  auto input = CreatePortalInput(tokenPath_);
  EXPECT_EQ(input->WaitSettled(5000), PortalInput::State::Failed);
  EXPECT_FALSE(input->Status().empty());
}

// A hotkey loop's view of the hooks: the keys it is asked to grab, the keys it heard and the
// loop's thread (the one that asks for the grab set).
class RecordingSink final : public CaptureSink {
 public:
  explicit RecordingSink(std::vector<std::uint32_t> keys) { grabs_.keys = std::move(keys); }
  bool OnKey(const KeyHookEvent& e) override {
    std::lock_guard lock(mutex_);
    keys_.push_back((e.press ? "press " : "release ") + std::to_string(e.vk));
    return true;
  }
  bool OnMouse(const MouseHookEvent&, WindowQuery&) override { return false; }
  void OnRawMotion(const RawMotionEvent&) override {}
  void OnSessionLocked() override {}
  void OnSessionUnlocked() override {}
  GrabSet WantedGrabs() override {
    std::lock_guard lock(mutex_);
    loopThread_ = gettid();
    return grabs_;
  }
  void SetKeys(std::vector<std::uint32_t> keys) {
    std::lock_guard lock(mutex_);
    grabs_.keys = std::move(keys);
  }
  pid_t LoopThread() {
    std::lock_guard lock(mutex_);
    return loopThread_;
  }
  std::vector<std::string> Keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  std::mutex mutex_;
  GrabSet grabs_;                  // GUARDED_BY(mutex_)
  pid_t loopThread_ = 0;           // GUARDED_BY(mutex_)
  std::vector<std::string> keys_;  // GUARDED_BY(mutex_)
};

TEST_F(PortalTest, GlobalShortcutsBecomeHotkeyPressesAndReleases) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  auto portal = StartPortal(0);
  ASSERT_FALSE(portal->Address().empty());
  ASSERT_TRUE(GlobalShortcutsPortalAvailable());
  constexpr std::uint32_t kF6 = 0x75, kF12 = 0x7B;
  RecordingSink sink({kF6, 'Q', kF12});
  auto hotkeys = CreatePortalHotkeys();
  std::thread loop([&] { hotkeys->Run(sink); });
  auto bound = [&] {
    for (const std::string& c : portal->Calls()) {
      if (c.rfind("BindShortcuts", 0) == 0) return c;
    }
    return std::string();
  };
  for (int i = 0; i < 400 && bound().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(bound(), "BindShortcuts vk81:q vk117:F6 vk123:F12");
  for (int i = 0; i < 400 && hotkeys->HotkeyConflicts().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(hotkeys->HotkeyConflicts(), std::vector<std::uint32_t>{kF12});

  portal->Shortcut("vk117", true);
  portal->Shortcut("vk117", false);
  portal->Shortcut("not-ours", true);
  portal->Shortcut("vk81", true);
  const std::vector<std::string> want = {"press 117", "release 117", "press 81"};
  for (int i = 0; i < 400 && sink.Keys().size() < want.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  hotkeys->RequestQuit();
  loop.join();
  EXPECT_EQ(sink.Keys(), want);
}

// A desktop that offers global shortcuts but binds none of them has not given the keys to
// other programs: no hotkey is reported as held elsewhere.
TEST_F(PortalTest, ShortcutsTheDesktopBindsNoneOfAreNoConflicts) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  auto portal = StartPortal(0);
  ASSERT_FALSE(portal->Address().empty());
  portal->BindNothing();
  RecordingSink sink({0x75, 0x7B});
  auto hotkeys = CreatePortalHotkeys();
  std::thread loop([&] { hotkeys->Run(sink); });
  auto bound = [&] {
    for (const std::string& c : portal->Calls()) {
      if (c.rfind("BindShortcuts", 0) == 0) return true;
    }
    return false;
  };
  for (int i = 0; i < 400 && !bound(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(bound());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the answer has been read
  EXPECT_TRUE(hotkeys->HotkeyConflicts().empty());
  hotkeys->RequestQuit();
  loop.join();
}

// How often a thread of this process has been switched out: every wake-up and sleep counts.
long ContextSwitches(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  return total;
}

// While nothing happens the loop sleeps: it wakes for a shortcut signal or an announced change
// of the grab set, which it binds at once.
TEST_F(PortalTest, TheHotkeyLoopSleepsUntilAChangeIsAnnounced) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
  auto portal = StartPortal(0);
  ASSERT_FALSE(portal->Address().empty());
  constexpr std::uint32_t kF6 = 0x75, kF7 = 0x76;
  RecordingSink sink({kF6});
  auto hotkeys = CreatePortalHotkeys();
  std::thread loop([&] { hotkeys->Run(sink); });
  auto binds = [&] {
    std::vector<std::string> out;
    for (const std::string& c : portal->Calls()) {
      if (c.rfind("BindShortcuts", 0) == 0) out.push_back(c);
    }
    return out;
  };
  for (int i = 0; i < 400 && binds().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(binds(), std::vector<std::string>{"BindShortcuts vk117:F6"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reply's aftermath

  const pid_t tid = sink.LoopThread();
  ASSERT_NE(tid, 0);
  const long before = ContextSwitches(tid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LE(ContextSwitches(tid) - before, 2) << "the idle loop woke up";

  sink.SetKeys({kF6, kF7});
  hotkeys->RequestGrabUpdate();
  for (int i = 0; i < 200 && binds().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(binds(), (std::vector<std::string>{"BindShortcuts vk117:F6",
                                               "BindShortcuts vk117:F6 vk118:F7"}));
  hotkeys->RequestQuit();
  loop.join();
}

}  // namespace
}  // namespace pw::platform::wayland
