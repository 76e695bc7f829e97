// The user's hands and the checks of the VM stage, on kernel devices.
//
//   vm_input serve FIFO      makes a uinput keyboard ("VM test keyboard") and mouse ("VM test
//                            mouse") and plays the commands written to FIFO, one per line:
//                            "tap CODE", "key CODE 1|0", "move DX DY", "click CODE",
//                            "button CODE 1|0", "wheel N", "sleep MS", "quit"
//   vm_input check           exit 0 when no event node is grabbed and none holds a key;
//                            prints what it found
//   vm_input session PATH X Y CLICKS INTERVAL_MS
//                            writes a session whose auto-clicker clicks CLICKS times at X,Y
//   vm_input wlserve FIFO    the same hands without kernel devices: "tap CODE" and "key CODE
//                            1|0" through the compositor's virtual keyboard (one long-lived
//                            device, as a new device per key would lose the first press)
//   vm_input locker FIFO
//                            plays logind on the system bus (GetSession for any session, the
//                            session's Lock and Unlock) and the screensaver on the session bus
//                            (ActiveChanged), on the buses the environment names; the commands
//                            are "logind lock|unlock", "saver on|off" and "quit". Prints
//                            "locker: ready" once both names are owned.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "persistence/session.h"
#include "platform/wayland/protocol_mode.h"

namespace {

int MakeDevice(const char* name, const std::vector<int>& keys, const std::vector<int>& rels) {
  const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ioctl(fd, UI_SET_EVBIT, EV_KEY);
  for (int k : keys) ioctl(fd, UI_SET_KEYBIT, k);
  if (!rels.empty()) ioctl(fd, UI_SET_EVBIT, EV_REL);
  for (int r : rels) ioctl(fd, UI_SET_RELBIT, r);
  uinput_setup setup{};
  setup.id.bustype = BUS_USB;
  setup.id.vendor = 0x1234;
  setup.id.product = rels.empty() ? 0x0001 : 0x0002;
  std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
  if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Emit(int fd, std::vector<input_event> events) {
  input_event syn{};
  syn.type = EV_SYN;
  syn.code = SYN_REPORT;
  events.push_back(syn);
  [[maybe_unused]] ssize_t n = write(fd, events.data(), events.size() * sizeof(input_event));
}

input_event Ev(int type, int code, int value) {
  input_event e{};
  e.type = static_cast<unsigned short>(type);
  e.code = static_cast<unsigned short>(code);
  e.value = value;
  return e;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Serve(const char* fifo) {
  std::vector<int> keys;
  for (int k = KEY_ESC; k <= KEY_F12; ++k) keys.push_back(k);
  const int keyboard = MakeDevice("VM test keyboard", keys, {});
  const int mouse =
      MakeDevice("VM test mouse", {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {REL_X, REL_Y, REL_WHEEL});
  if (keyboard < 0 || mouse < 0) {
    std::fprintf(stderr, "vm_input: cannot make the uinput devices: %s\n", std::strerror(errno));
    return 1;
  }
  for (;;) {
    std::ifstream in(fifo);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string verb;
      int a = 0, b = 0;
      words >> verb >> a >> b;
      if (verb == "quit") {
        ioctl(keyboard, UI_DEV_DESTROY);
        ioctl(mouse, UI_DEV_DESTROY);
        return 0;
      } else if (verb == "tap") {
        Emit(keyboard, {Ev(EV_MSC, MSC_SCAN, a), Ev(EV_KEY, a, 1)});
        Pause(30);
        Emit(keyboard, {Ev(EV_MSC, MSC_SCAN, a), Ev(EV_KEY, a, 0)});
      } else if (verb == "key") {
        Emit(keyboard, {Ev(EV_KEY, a, b)});
      } else if (verb == "move") {
        Emit(mouse, {Ev(EV_REL, REL_X, a), Ev(EV_REL, REL_Y, b)});
      } else if (verb == "click") {
        Emit(mouse, {Ev(EV_KEY, a, 1)});
        Pause(30);
        Emit(mouse, {Ev(EV_KEY, a, 0)});
      } else if (verb == "button") {
        Emit(mouse, {Ev(EV_KEY, a, b)});
      } else if (verb == "wheel") {
        Emit(mouse, {Ev(EV_REL, REL_WHEEL, a)});
      } else if (verb == "sleep") {
        Pause(a);
      }
      Pause(20);
    }
  }
}

int ServeThroughCompositor(const char* fifo) {
  if (!pw::platform::wayland::ProtocolInjectionAvailable()) {
    std::fprintf(stderr, "vm_input: the compositor offers no virtual keyboard\n");
    return 1;
  }
  auto pair = pw::platform::wayland::CreateProtocolInput();
  pw::platform::Input& input = *pair.input;
  auto key = [&](int code, bool down) {
    pw::platform::InputRecord r;
    r.type = pw::platform::InputType::Keyboard;
    r.flags = pw::platform::kKeyScanCode | (down ? 0 : pw::platform::kKeyUp);
    r.scanCode = static_cast<std::uint16_t>(code);
    input.Send(r);
  };
  for (;;) {
    std::ifstream in(fifo);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string verb;
      int a = 0, b = 0;
      words >> verb >> a >> b;
      if (verb == "quit") return 0;
      if (verb == "tap") {
        key(a, true);
        Pause(30);
        key(a, false);
      } else if (verb == "key") {
        key(a, b != 0);
      } else if (verb == "sleep") {
        Pause(a);
      }
      Pause(20);
    }
  }
}

int Check() {
  DIR* dir = opendir("/dev/input");
  if (!dir) return 1;
  int grabbed = 0, held = 0, nodes = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "event", 5) != 0) continue;
    const std::string path = std::string("/dev/input/") + e->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    ++nodes;
    char name[128] = {};
    ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof bits), bits) >= 0) {
      for (int k = 0; k <= KEY_MAX; ++k) {
        if (bits[k / 8] & (1 << (k % 8))) {
          std::printf("held: key %d on %s (%s)\n", k, path.c_str(), name);
          ++held;
        }
      }
    }
    if (ioctl(fd, EVIOCGRAB, 1) < 0) {
      std::printf("grabbed: %s (%s)\n", path.c_str(), name);
      ++grabbed;
    } else {
      ioctl(fd, EVIOCGRAB, 0);
    }
    close(fd);
  }
  closedir(dir);
  std::printf("check: %d nodes, %d grabbed, %d keys held\n", nodes, grabbed, held);
  return grabbed == 0 && held == 0 ? 0 : 1;
}

constexpr char kSessionPath[] = "/org/freedesktop/login1/session/pw_test";

void OnManagerCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "GetSession") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }
}

bool OwnName(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // the primary owner
}

int Locker(const char* fifo) {
  GDBusConnection* system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!system || !session) {
    std::fprintf(stderr, "vm_input: no system or session bus\n");
    return 1;
  }
  static const char kManagerXml[] =
      "<node><interface name='org.freedesktop.login1.Manager'><method name='GetSession'>"
      "<arg type='s' direction='in'/><arg type='o' direction='out'/></method></interface></node>";
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
  static const GDBusInterfaceVTable kVtable = {OnManagerCall, nullptr, nullptr, {}};
  if (!info ||
      g_dbus_connection_register_object(system, "/org/freedesktop/login1", info->interfaces[0],
                                        &kVtable, nullptr, nullptr, nullptr) == 0 ||
      !OwnName(system, "org.freedesktop.login1") ||
      !OwnName(session, "org.freedesktop.ScreenSaver")) {
    std::fprintf(stderr, "vm_input: cannot take the logind and screensaver names\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread commands([&] {
    for (;;) {
      std::ifstream in(fifo);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string who, what;
        words >> who >> what;
        if (who == "quit") {
          g_main_loop_quit(loop);
          return;
        }
        if (who == "logind") {
          g_dbus_connection_emit_signal(system, nullptr, kSessionPath,
                                        "org.freedesktop.login1.Session",
                                        what == "lock" ? "Lock" : "Unlock", nullptr, nullptr);
          g_dbus_connection_flush_sync(system, nullptr, nullptr);
        } else if (who == "saver") {
          g_dbus_connection_emit_signal(session, nullptr, "/org/freedesktop/ScreenSaver",
                                        "org.freedesktop.ScreenSaver", "ActiveChanged",
                                        g_variant_new("(b)", what == "on"), nullptr);
          g_dbus_connection_flush_sync(session, nullptr, nullptr);
        }
      }
    }
  });
  std::printf("locker: ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  commands.join();
  return 0;
}

int WriteSession(const char* path, int x, int y, int clicks, int intervalMs) {
  pw::EngineState s;
  s.autoLocationMode = 1;
  s.autoFixedX = x;
  s.autoFixedY = y;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = clicks;
  s.autoMillis = intervalMs;
  s.profiles.push_back(pw::Profile{pw::kDefaultProfileName, "", {}});
  pw::SessionStore store;
  store.path = path;
  return pw::SaveSessionTo(s, store) == pw::SaveResult::Written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "serve" && argc == 3) return Serve(argv[2]);
  if (verb == "wlserve" && argc == 3) return ServeThroughCompositor(argv[2]);
  if (verb == "check") return Check();
  if (verb == "locker" && argc == 3) return Locker(argv[2]);
  if (verb == "session" && argc == 7) {
    return WriteSession(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                        std::atoi(argv[6]));
  }
  std::fprintf(stderr,
               "usage: vm_input serve FIFO | wlserve FIFO | check | session PATH X Y CLICKS MS | "
               "locker FIFO\n");
  return 2;
}
