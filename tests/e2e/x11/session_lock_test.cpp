// A screen lock reported over D-Bus clears the input tables: keys held while the session was
// locked are forgotten. Runs its own session bus beside its own Xvfb.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "x11_harness.h"
#include "xvfb.h"

#include <X11/extensions/XInput2.h>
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

// The screensaver on a private session bus: the well-known name owned, ActiveChanged sent.
struct ScreenSaverBus {
  ScreenSaverBus()
      : socket(dir.path() + "/bus"),
        daemon({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket}, {}) {
    if (!WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 5000)) return;
    const std::string address = "unix:path=" + socket;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    unsetenv("XDG_SESSION_ID");  // no logind here
    owner = Connect(address);
    if (!owner) return;
    GVariant* reply = g_dbus_connection_call_sync(
        owner.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.ScreenSaver", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    ok = reply != nullptr;
  }
  void Active(bool active) { EmitActiveChanged(owner.get(), active); }

  TempDir dir;
  std::string socket;
  Process daemon;
  Bus owner;
  bool ok = false;
};

// While the screen is locked nothing the program runs may type into the locker, and nothing
// typed into it may be recorded or start anything; after the unlock the hotkeys work again.
TEST(SessionLock, LockStopsTheToolsAndTheHooksTakeNothingUntilUnlocked) {
  Xvfb x(800, 600);
  ASSERT_TRUE(x.ok());
  setenv("DISPLAY", x.display().c_str(), 1);
  ScreenSaverBus bus;
  ASSERT_TRUE(bus.ok);
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  RawListener raw;
  EngineHarness engine;
  EngineState& s = engine.s;
  const unsigned space = hands.Keycode(XK_space);
  auto typed = [&] { return raw.Count(XI_RawKeyPress, static_cast<int>(space), true); };

  RaiseRequest(s, s.reqRecordStart);
  ASSERT_TRUE(WaitFor([&] { return s.recording.load(); }, 2000));
  RaiseRequest(s, s.reqKeySpamStart);  // Space every 5 ms
  ASSERT_TRUE(WaitFor([&] { return typed() >= 5; }, 2000)) << "the spammer typed nothing";
  hands.Tap(hands.Keycode(XK_q));
  ASSERT_TRUE(WaitFor([&] { return engine.Events().size() >= 2; }, 2000));

  bus.Active(true);
  ASSERT_TRUE(WaitFor([&] { return !s.keySpamming.load() && !s.recording.load(); }, 2000))
      << "still running after the lock";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::size_t typedAtLock = typed();
  const std::vector<UnifiedEvent> recordedAtLock = engine.Events();

  // The user types the password, and a hotkey, into the locker.
  for (unsigned long key : {XK_p, XK_a, XK_s, XK_F8, XK_F9, XK_F6}) hands.Tap(hands.Keycode(key));
  RaiseRequest(s, s.reqKeySpamStart);  // as a panel would ask
  hands.Sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(s.recording.load());
  EXPECT_FALSE(s.keySpamming.load());
  EXPECT_FALSE(s.autoClicking.load());
  EXPECT_EQ(typed(), typedAtLock) << "keys were typed into the locked screen";
  EXPECT_EQ(engine.Events(), recordedAtLock) << "input during the lock was recorded";

  bus.Active(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hands.Tap(hands.Keycode(XK_F9));
  EXPECT_TRUE(WaitFor([&] { return s.keySpamming.load(); }, 2000))
      << "the hotkeys stayed off after the unlock";
  RaiseRequest(s, s.reqKeySpamStop);
  EXPECT_TRUE(WaitFor([&] { return !s.keySpamming.load(); }, 2000));
}

}  // namespace
}  // namespace pw::test
