// A screen lock reported over D-Bus clears the input tables: keys held while the session was
// locked are forgotten. Runs its own session bus beside its own Xvfb.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "x11_harness.h"
#include "xvfb.h"

#include <X11/keysym.h>

namespace pw::test {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
using Bus = std::unique_ptr<GDBusConnection, GObjectUnref>;

Bus Connect(const std::string& address) {
  return Bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

void EmitActiveChanged(GDBusConnection* bus, bool active) {
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/ScreenSaver",
                                "org.freedesktop.ScreenSaver", "ActiveChanged",
                                g_variant_new("(b)", active ? TRUE : FALSE), nullptr);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

TEST(SessionLock, ScreenSaverLockClearsHeldKeysOnlyFromTheNameOwner) {
  Xvfb x(800, 600);
  ASSERT_TRUE(x.ok());
  setenv("DISPLAY", x.display().c_str(), 1);
  TempDir dir;
  const std::string socket = dir.path() + "/bus";
  Process daemon({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket}, {});
  ASSERT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 5000));
  const std::string address = "unix:path=" + socket;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  unsetenv("XDG_SESSION_ID");  // no logind here

  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  EngineHarness engine;
  EngineState& s = engine.s;
  hands.Key(hands.Keycode(XK_a), true);  // held, never released
  ASSERT_TRUE(WaitFor([&] { return s.keyDown[65]; }, 2000));

  // Anyone on the bus can send the signal; only the screensaver's is believed.
  Bus impostor = Connect(address);
  ASSERT_TRUE(impostor);
  EmitActiveChanged(impostor.get(), true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(s.keyDown[65]);

  Bus screensaver = Connect(address);
  ASSERT_TRUE(screensaver);
  GVariant* reply = g_dbus_connection_call_sync(
      screensaver.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.ScreenSaver", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EmitActiveChanged(screensaver.get(), false);  // unlocking clears nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(s.keyDown[65]);
  EmitActiveChanged(screensaver.get(), true);
  EXPECT_TRUE(WaitFor([&] { return !s.keyDown[65]; }, 2000));
  hands.Key(hands.Keycode(XK_a), false);
}

}  // namespace
}  // namespace pw::test
