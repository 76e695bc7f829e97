// The tray icon of the real program, seen from a tray host of the test's own on a private
// session bus: the host turns up after the program, the icon registers with it, its properties
// say what runs, and its menu starts and stops the auto-clicker (an XI2 listener sees the clicks)
// and quits the program the orderly way. Without a host the program starts as quietly as ever.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "x11_harness.h"
#include "xvfb.h"

// Last: Xlib's macros clash with the test framework.
#include <X11/extensions/XInput2.h>

namespace pw::test {
namespace {

// A session bus of the test's own: no service files, so nothing is started on demand.
class TestBus {
 public:
  explicit TestBus(const std::string& dir) : socket_(dir + "/bus") {
    const std::string config = dir + "/bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" +
                  socket_ +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    daemon_ = std::make_unique<Process>(
        // Its notes (an fd limit it may not raise) are not the test's business.
        std::vector<std::string>{
            "/bin/sh", "-c", "exec dbus-daemon --config-file=\"$0\" --nofork 2>/dev/null", config},
        std::vector<std::string>{}, "/dev/null");
    up_ = WaitFor([&] { return access(socket_.c_str(), F_OK) == 0; }, 5000);
  }
  bool ok() const { return up_; }
  std::string address() const { return "unix:path=" + socket_; }

 private:
  std::string socket_;
  std::unique_ptr<Process> daemon_;
  bool up_ = false;
};

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

// The tray host: owns org.kde.StatusNotifierWatcher, takes registrations, reads the item and
// calls its menu. Its callbacks run only while Pump iterates its own main context.
class TrayHost {
 public:
  explicit TrayHost(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_) return;
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable kVtable = {
        &TrayHost::OnCall, &TrayHost::OnProperty, nullptr, {}};
    object_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", info_->interfaces[0], &kVtable, this, nullptr, nullptr);
    signals_ = g_dbus_connection_signal_subscribe(bus_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, &TrayHost::OnSignal,
                                                  this, nullptr);
    Variant reply(g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    guint32 answer = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &answer);
    owned_ = answer == 1;  // the primary owner
  }
  ~TrayHost() {
    if (bus_) {
      g_dbus_connection_signal_unsubscribe(bus_, signals_);
      g_dbus_connection_unregister_object(bus_, object_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    while (g_main_context_iteration(context_, FALSE)) {}
    if (info_) g_dbus_node_info_unref(info_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  bool ok() const { return owned_; }

  // Runs the host's callbacks until `pred` holds or `timeoutMs` passes.
  template <typename Pred>
  bool Pump(Pred pred, int timeoutMs) {
    return WaitFor(
        [&] {
          while (g_main_context_iteration(context_, FALSE)) {}
          return pred();
        },
        timeoutMs);
  }

  const std::vector<std::string>& items() const { return items_; }
  int SignalCount(const std::string& name) const {
    auto it = signalCounts_.find(name);
    return it == signalCounts_.end() ? 0 : it->second;
  }

  Variant ItemProperty(const std::string& name) {
    Variant reply(g_dbus_connection_call_sync(
        bus_, items_.at(0).c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }
  std::string ItemString(const std::string& name) {
    Variant v = ItemProperty(name);
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) return "<none>";
    return g_variant_get_string(v.get(), nullptr);
  }

  // The item's menu entries by label: their ids.
  std::map<std::string, int> MenuLabels() {
    std::map<std::string, int> out;
    Variant reply(MenuCall("GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                           "(u(ia{sv}av))"));
    if (!reply) return out;
    Variant layout(g_variant_get_child_value(reply.get(), 1));
    Variant children(g_variant_get_child_value(layout.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      Variant boxed(g_variant_get_child_value(children.get(), i));
      Variant child(g_variant_get_variant(boxed.get()));
      gint32 id = 0;
      g_variant_get_child(child.get(), 0, "i", &id);
      Variant props(g_variant_get_child_value(child.get(), 1));
      const gchar* label = nullptr;
      if (g_variant_lookup(props.get(), "label", "&s", &label)) out[label] = id;
    }
    return out;
  }

  // Opens the menu and chooses the entry, as a host does on a click.
  bool Choose(int id) {
    Variant shown(MenuCall("AboutToShow", g_variant_new("(i)", 0), "(b)"));
    Variant done(MenuCall(
        "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()"));
    return shown && done;
  }

  Variant MenuCall(const char* method, GVariant* args, const char* replyType) {
    Variant path = ItemProperty("Menu");
    if (!path) {
      g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    return Variant(g_dbus_connection_call_sync(
        bus_, items_.at(0).c_str(), g_variant_get_string(path.get(), nullptr),
        "com.canonical.dbusmenu", method, args, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr));
  }

 private:
  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // A path alone means the sender's object at that path.
      self->items_.push_back(service[0] == '/' ? std::string(sender) : std::string(service));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    const std::string n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    std::vector<const gchar*> names;
    for (const std::string& s : self->items_) names.push_back(s.c_str());
    return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
  }
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* name, GVariant*, gpointer data) {
    ++static_cast<TrayHost*>(data)->signalCounts_[name];
  }

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint signals_ = 0;
  bool owned_ = false;
  std::vector<std::string> items_;
  std::map<std::string, int> signalCounts_;
};

// Reports, every 150 ms, what getDesktopInfo answers and what the page's banner of missing
// features shows (the page itself asks only at start and when the program says the desktop
// changed).
constexpr char kDesktopInfoScript[] = R"JS(
(function ask() {
  if (typeof window.getDesktopInfo === 'function') {
    window.getDesktopInfo().then(function (r) {
      var banner = document.getElementById('desktop-missing').innerText.replace(/\n/g, ' ');
      window.__testReport('desk ' + JSON.stringify(r) + ' banner [' + banner + ']');
    });
  }
  setTimeout(ask, 150);
})();
)JS";

struct Tray : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    ConfirmFastStarts(data.path());
  }
  // The program with its standard error kept in a file.
  std::unique_ptr<Process> Start(const std::string& busAddress) {
    std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
    for (std::string& e : env) {
      if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 && !busAddress.empty()) {
        e = "DBUS_SESSION_BUS_ADDRESS=" + busAddress;
      }
    }
    // The toolkit's settings would otherwise ask the bus for a settings service.
    env.push_back("GSETTINGS_BACKEND=memory");
    WriteFile(data.path() + "/desk.js", kDesktopInfoScript);
    env.push_back("PULSEWRIGHT_TEST_PAGE_SCRIPT=" + data.path() + "/desk.js");
    env.push_back("PULSEWRIGHT_TEST_REPORT=" + reportPath());
    return std::make_unique<Process>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PW_EXECUTABLE,
                                 stderrPath()},
        env);
  }
  std::string stderrPath() const { return data.path() + "/stderr.txt"; }
  std::string reportPath() const { return data.path() + "/report.txt"; }
  // The page's latest answer of getDesktopInfo; empty before the first.
  std::string LastDesktopInfo() const {
    const std::string all = ReadFile(reportPath());
    const std::size_t at = all.rfind("desk ");
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('\n', at) - at);
  }
  // What getDesktopInfo answered, and what the page's banner shows.
  static bool SaysNoTray(const std::string& info) {
    return info.substr(0, info.find(" banner [")).find("no tray icon") != std::string::npos;
  }
  static bool BannerSaysNoTray(const std::string& info) {
    const std::size_t at = info.find(" banner [");
    return at != std::string::npos && info.find("no tray icon", at) != std::string::npos;
  }
  std::string StatusText() const { return ReadFile(data.path() + "/Pulsewright/status.txt"); }
  bool PageUp() const { return StatusText().find("\"state\"") != std::string::npos; }

  Xvfb x;
  TempDir data, runtime, busDir;
};

TEST_F(Tray, AHostThatComesLaterGetsTheIconWhoseMenuRunsTheClickerAndQuits) {
  TestBus bus(busDir.path());
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  hands.MoveTo(900, 700);  // the clicks land beside the window, not on it
  hands.Sync();
  RawListener raw;
  auto prog = Start(bus.address());
  ASSERT_TRUE(WaitFor([&] { return PageUp(); }, 20000)) << "the page never came up";

  // No host yet: the page is told there is no tray, and says so.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string info = LastDesktopInfo();
        return SaysNoTray(info) && BannerSaysNoTray(info);
      },
      5000))
      << LastDesktopInfo();

  TrayHost host(bus.address());
  ASSERT_TRUE(host.ok()) << "the watcher name could not be taken";
  ASSERT_TRUE(host.Pump([&] { return !host.items().empty(); }, 10000))
      << "the icon never registered with the host that came after it";
  EXPECT_TRUE(host.Pump(
      [&] {
        const std::string info = LastDesktopInfo();
        return !SaysNoTray(info) && !BannerSaysNoTray(info);
      },
      5000))
      << "the page still says there is no tray: " << LastDesktopInfo();
  EXPECT_EQ(host.ItemString("Title"), "Pulsewright");
  EXPECT_EQ(host.ItemString("Id"), "pulsewright");
  EXPECT_EQ(host.ItemString("Category"), "ApplicationStatus");
  EXPECT_EQ(host.ItemString("Status"), "Active");
  {
    // The program's own icon at 16 and 48 pixels, four bytes a pixel; no marker while idle.
    Variant icon = host.ItemProperty("IconPixmap");
    ASSERT_TRUE(icon);
    std::vector<int> sizes;
    for (gsize i = 0; i < g_variant_n_children(icon.get()); ++i) {
      gint32 w = 0, h = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(icon.get(), i, "(ii@ay)", &w, &h, &bytes);
      EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(w) * static_cast<gsize>(h) * 4);
      g_variant_unref(bytes);
      sizes.push_back(w);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 48}));
    Variant overlay = host.ItemProperty("OverlayIconPixmap");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(g_variant_n_children(overlay.get()), 0u);
  }
  std::map<std::string, int> menu = host.MenuLabels();
  for (const char* label : {"Start auto clicker", "Start key spammer", "Start recording",
                            "Play macro", "Show window", "Quit"}) {
    EXPECT_TRUE(menu.count(label)) << label;
  }
  ASSERT_TRUE(menu.count("Start auto clicker"));
  const int clicker = menu["Start auto clicker"];

  // Start: the program clicks, and the icon says so.
  ASSERT_TRUE(host.Choose(clicker));
  ASSERT_TRUE(WaitFor([&] { return raw.Count(XI_RawButtonPress, 1, true) >= 5; }, 5000))
      << "no clicks after the menu's start";
  EXPECT_TRUE(host.Pump(
      [&] { return host.ItemString("Title") == "Pulsewright: Auto clicker running"; }, 3000))
      << host.ItemString("Title");
  EXPECT_TRUE(host.Pump([&] { return host.SignalCount("NewTitle") >= 1; }, 3000));
  EXPECT_TRUE(host.Pump([&] { return host.SignalCount("LayoutUpdated") >= 1; }, 3000));
  {
    // The tooltip counts the clicks, and the count moves while the clicker runs.
    auto tooltip = [&] {
      Variant tip = host.ItemProperty("ToolTip");
      const gchar* text = nullptr;
      if (tip) g_variant_get_child(tip.get(), 3, "&s", &text);
      return std::string(text ? text : "");
    };
    auto clicks = [](const std::string& text) -> long {
      const std::string head = "Auto clicker running: ";
      if (text.rfind(head, 0) != 0) return -1;
      char* end = nullptr;
      const long n = std::strtol(text.c_str() + head.size(), &end, 10);
      return std::string(end) == (n == 1 ? " click" : " clicks") ? n : -1;
    };
    const std::string first = tooltip();
    EXPECT_GE(clicks(first), 0) << first;
    EXPECT_TRUE(host.Pump([&] { return clicks(tooltip()) > clicks(first); }, 3000))
        << first << " / " << tooltip();
    Variant overlay = host.ItemProperty("OverlayIconPixmap");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(g_variant_n_children(overlay.get()), 1u) << "no marker while the clicker runs";
  }

  // Stop: the same entry, now labelled for stopping, and the clicks end.
  menu = host.MenuLabels();
  ASSERT_TRUE(menu.count("Stop auto clicker"));
  EXPECT_EQ(menu["Stop auto clicker"], clicker);
  ASSERT_TRUE(host.Choose(clicker));
  ASSERT_TRUE(host.Pump([&] { return host.ItemString("Title") == "Pulsewright"; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::size_t settled = raw.Count(XI_RawButtonPress, 1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(raw.Count(XI_RawButtonPress, 1, true), settled) << "still clicking after the stop";
  int lastLeft = 0;  // a stop also releases the buttons, so count the last word only
  for (const RawListener::Event& e : raw.Events()) {
    if (e.injected && e.detail == 1 &&
        (e.evtype == XI_RawButtonPress || e.evtype == XI_RawButtonRelease)) {
      lastLeft = e.evtype;
    }
  }
  EXPECT_EQ(lastLeft, XI_RawButtonRelease) << "the left button left down";

  // Quit ends the program the way closing its window does: exit 0 and the session saved.
  const std::string session = data.path() + "/Pulsewright/session.dat";
  std::filesystem::remove(session);
  ASSERT_TRUE(menu.count("Quit"));
  ASSERT_TRUE(host.Choose(menu["Quit"]));
  EXPECT_EQ(prog->Wait(10000), 0);
  EXPECT_TRUE(std::filesystem::exists(session)) << "quit without saving the session";
  EXPECT_EQ(ReadFile(stderrPath()), "");
}

// Without a tray host, with or without a session bus, nothing is shown and nothing is said.
TEST_F(Tray, WithoutAHostTheProgramStartsWithoutAWord) {
  TestBus bus(busDir.path());
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  for (const std::string& address : {bus.address(), std::string()}) {
    SCOPED_TRACE(address.empty() ? "no session bus" : "a bus without a watcher");
    auto prog = Start(address);
    ASSERT_TRUE(WaitFor([&] { return PageUp(); }, 20000)) << "the page never came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(prog->Running());
    prog->Signal(SIGTERM);
    EXPECT_EQ(prog->Wait(10000), 0);
    EXPECT_EQ(ReadFile(stderrPath()), "");
    EXPECT_TRUE(SaysNoTray(LastDesktopInfo())) << LastDesktopInfo();
    std::filesystem::remove(data.path() + "/Pulsewright/status.txt");
    std::filesystem::remove(reportPath());
  }
}

// A delayed start counts down in the tooltip, and the clicks come once it is over.
TEST_F(Tray, TheTooltipCountsDownToADelayedStart) {
  // The defaults with a 3 s countdown before the auto-clicker starts.
  WriteFile(
      data.path() + "/Pulsewright/session.dat",
      "SETTINGS:0,0,0,5,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,119,118,0,117,0,0,0,5,1,10,120,32,"
      "32,0,0,0,121\r\nCURRENT:0\r\nOPTIONS:autoStartDelayMs=3000\r\n"
      "PROFILE:Default Tracking Profile\r\n"
      "PROFILESETTINGS:0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0,autoStartDelayMs=3000\r\n");
  TestBus bus(busDir.path());
  ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  hands.MoveTo(900, 700);
  hands.Sync();
  RawListener raw;
  TrayHost host(bus.address());
  ASSERT_TRUE(host.ok());
  auto prog = Start(bus.address());
  ASSERT_TRUE(WaitFor([&] { return PageUp(); }, 20000)) << "the page never came up";
  ASSERT_TRUE(host.Pump([&] { return !host.items().empty(); }, 10000));
  auto tooltip = [&] {
    Variant tip = host.ItemProperty("ToolTip");
    const gchar* text = nullptr;
    if (tip) g_variant_get_child(tip.get(), 3, "&s", &text);
    return std::string(text ? text : "");
  };
  std::map<std::string, int> menu = host.MenuLabels();
  ASSERT_TRUE(menu.count("Start auto clicker"));
  ASSERT_TRUE(host.Choose(menu["Start auto clicker"]));
  std::vector<std::string> seen;
  EXPECT_TRUE(host.Pump(
      [&] {
        const std::string now = tooltip();
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return now.rfind("Auto clicker running: ", 0) == 0;
      },
      8000))
      << tooltip();
  // Whole seconds from 0:03 down (a redraw that comes late skips one), then the clicks.
  std::vector<int> countdown;
  for (const std::string& s : seen) {
    const std::string head = "Auto clicker starts in 0:0";
    if (s.rfind(head, 0) == 0 && s.size() == head.size() + 1) countdown.push_back(s.back() - '0');
  }
  ASSERT_GE(countdown.size(), 2u) << testing::PrintToString(seen);
  for (std::size_t i = 0; i < countdown.size(); ++i) {
    EXPECT_GE(countdown[i], 1) << testing::PrintToString(seen);
    EXPECT_LE(countdown[i], 3) << testing::PrintToString(seen);
    if (i) {
      EXPECT_LT(countdown[i], countdown[i - 1]) << testing::PrintToString(seen);
    }
  }
  EXPECT_GE(raw.Count(XI_RawButtonPress, 1, true), 1u);
  prog->Signal(SIGTERM);
  EXPECT_EQ(prog->Wait(10000), 0);
}

}  // namespace
}  // namespace pw::test
