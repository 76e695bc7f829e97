// The user's hands and the fixtures of the portal stage on a real GNOME (headless mutter):
//
//   desktop_hands mutter FIFO
//       opens a remote desktop session of mutter's own D-Bus interface (which asks nobody),
//       prints "ready" once its devices exist, and plays the commands written to FIFO, one per
//       line: "tap CODE" (kernel key code), "key CODE 1|0", "move X Y" (to that desktop pixel:
//       into the top left corner, then right and down), "sleep MS", "quit"
//   desktop_hands session PATH X Y CLICKS INTERVAL_MS KEY_VK KEYS
//       writes a session whose auto-clicker clicks CLICKS times at X,Y (X < 0: at the pointer),
//       whose key spammer presses KEY_VK KEYS times, and whose recording types "c", clicks
//       at X+400,Y+300 (700,500 for X < 0) and types Space
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/engine_state.h"
#include "persistence/session.h"

namespace {

constexpr char kMutterName[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kMutterPath[] = "/org/gnome/Mutter/RemoteDesktop";
constexpr char kMutterSession[] = "org.gnome.Mutter.RemoteDesktop.Session";

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Calls a method of the session and waits for its answer, so that the commands keep their order
// and a failure is seen.
bool Call(GDBusConnection* bus, const std::string& session, const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kMutterName, session.c_str(), kMutterSession, method, args,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "desktop_hands: %s: %s\n", method, error ? error->message : "failed");
    if (error) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

int ServeMutter(const char* fifo) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "desktop_hands: no session bus: %s\n", error ? error->message : "");
    return 1;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, kMutterName, kMutterPath, kMutterName,
                                                "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "desktop_hands: CreateSession: %s\n", error ? error->message : "");
    return 1;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  const std::string session = path;
  g_variant_unref(reply);
  if (!Call(bus, session, "Start", nullptr)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  auto key = [&](int code, bool down) {
    return Call(bus, session, "NotifyKeyboardKeycode",
                g_variant_new("(ub)", static_cast<guint32>(code), down ? TRUE : FALSE));
  };
  auto motion = [&](double dx, double dy) {
    return Call(bus, session, "NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy));
  };
  for (;;) {
    std::ifstream in(fifo);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string verb;
      int a = 0, b = 0;
      words >> verb >> a >> b;
      if (verb == "quit") {
        Call(bus, session, "Stop", nullptr);
        g_object_unref(bus);
        return 0;
      }
      if (verb == "tap") {
        key(a, true);
        Pause(30);
        key(a, false);
      } else if (verb == "key") {
        key(a, b != 0);
      } else if (verb == "move") {
        // Relative motion of a virtual device is not accelerated: the corner, then the point.
        motion(-100000, -100000);
        Pause(20);
        motion(a, b);
      } else if (verb == "sleep") {
        Pause(a);
      }
      Pause(20);
    }
  }
}

int WriteSession(const char* path, int x, int y, int clicks, int intervalMs, int keyVk, int keys) {
  pw::EngineState s;
  s.autoLocationMode = x < 0 ? 0 : 1;
  s.autoFixedX = x < 0 ? 0 : x;
  s.autoFixedY = y < 0 ? 0 : y;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = clicks;
  s.autoMillis = intervalMs;
  s.keySpamRepeatMode = 0;
  s.keySpamRepeatTimes = keys;
  s.keySpamMillis = intervalMs;
  s.keySpamTargets[0] = static_cast<std::uint32_t>(keyVk);
  s.keySpamTargetCount = 1;
  s.keySpamTargetKey = static_cast<std::uint32_t>(keyVk);
  using pw::EventKind;
  std::vector<pw::UnifiedEvent> events;
  auto add = [&](pw::UnifiedEvent e) { events.push_back(e); };
  const int px = (x < 0 ? 300 : x) + 400, py = (y < 0 ? 200 : y) + 300;
  add({EventKind::Key, 0.00, 0, 0, 0, 'C', 1, 0});
  add({EventKind::Key, 0.05, 0, 0, 0, 'C', 0, 0});
  add({EventKind::MouseMove, 0.10, px, py, 0, 0, 0, 0});
  add({EventKind::MouseButton, 0.15, px, py, 2, 0, 0, 0});
  add({EventKind::MouseButton, 0.20, px, py, 4, 0, 0, 0});
  add({EventKind::Key, 0.25, 0, 0, 0, ' ', 1, 0});
  add({EventKind::Key, 0.30, 0, 0, 0, ' ', 0, 0});
  s.profiles.push_back(pw::Profile{pw::kDefaultProfileName, "", std::move(events)});
  pw::SessionStore store;
  store.path = path;
  return pw::SaveSessionTo(s, store) == pw::SaveResult::Written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "mutter" && argc == 3) return ServeMutter(argv[2]);
  if (verb == "session" && argc == 9) {
    return WriteSession(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                        std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]));
  }
  std::fprintf(stderr,
               "usage: desktop_hands mutter FIFO | session PATH X Y CLICKS MS KEY_VK KEYS\n");
  return 2;
}
