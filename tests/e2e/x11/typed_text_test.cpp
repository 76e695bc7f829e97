// Typing text with the XTest injector on a real X server: what a client window reads from its
// key events (the keysyms XLookupString gives for each press, with the modifiers in force) is
// the text, whether its characters are on keys of the layout, behind Shift, or on no key at
// all, and the keyboard mapping is the same afterwards as before.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_backend.h"
#include "x11_harness.h"
#include "xvfb.h"

// X11 last: its macros clash with GoogleTest's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

std::vector<KeySym> WholeMapping(Display* d) {
  int minKc = 0, maxKc = 0, per = 0;
  XDisplayKeycodes(d, &minKc, &maxKc);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &per);
  std::vector<KeySym> out(map, map + (maxKc - minKc + 1) * per);
  XFree(map);
  return out;
}

TEST(TypedText, ArrivesAsTheTextAndLeavesTheKeymapAsItWas) {
  Xvfb x{640, 480};
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // The test assumes the server's default US layout: é and € have no key on it.
  ASSERT_NE(XKeysymToKeycode(d, XK_a), 0);
  ASSERT_EQ(XKeysymToKeycode(d, XK_eacute), 0);
  ASSERT_EQ(XKeysymToKeycode(d, XK_EuroSign), 0);
  const std::vector<KeySym> before = WholeMapping(d);
  TextWindow window;
  ASSERT_TRUE(window.ok());
  auto input = platform::x11::CreateInjector();
  struct Case {
    const char* name;
    std::string text;
    std::string arrives;
  } cases[] = {
      {"plain", "hello world 42", "hello world 42"},
      {"shifted", "Hello, World! (A+B)?", "Hello, World! (A+B)?"},
      {"no key", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},  // é €
      {"mixed", "caf\xC3\xA9 5\xE2\x82\xAC \xC3\xA9t\xC3\xA9",
       "caf\xC3\xA9 5\xE2\x82\xAC \xC3\xA9t\xC3\xA9"},
      {"beyond the BMP",
       "a\xF0\x9F\x98\x80"
       "b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {"line break, control byte",
       "a\nb\x01"
       "c",
       "a\nbc"},
  };
  for (const Case& c : cases) {
    window.Clear();
    EXPECT_TRUE(input->TypeText(c.text)) << c.name;
    EXPECT_EQ(window.WaitFor(c.arrives), c.arrives) << c.name;
    EXPECT_EQ(WholeMapping(d), before) << c.name << ": the borrowed keycodes were not emptied";
  }
  // Nothing is left held: no key of the keyboard is down.
  char keys[32];
  XQueryKeymap(d, keys);
  for (char k : keys) EXPECT_EQ(k, 0);
  input.reset();
  XCloseDisplay(d);
}

// Switches the server's keyboard to `layouts` (setxkbmap's comma-separated list).
bool SetLayouts(const std::string& display, const std::string& layouts) {
  std::string out;
  return RunCapture({"setxkbmap", "-display", display, "-layout", layouts}, &out) == 0;
}

unsigned LockedMods(Display* d) {
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  return state.locked_mods;
}

// The text arrives as written whatever the keyboard is set to: Caps Lock on, a layout other
// than US, a second layout active whose keys carry other characters than the first's. The
// keyboard's state (Caps Lock, the active layout) is as it was afterwards.
TEST(TypedText, ArrivesWhateverCapsLockAndTheActiveLayout) {
  Xvfb x{640, 480};
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  TextWindow window;
  ASSERT_TRUE(window.ok());
  struct Case {
    const char* layouts;
    int group;  // the active one, from 0
    bool capsLock;
    std::string text;
  } cases[] = {
      {"us", 0, true, "Hello, World! ABC def 123"},
      // German: Y and Z change places, @ is behind AltGr, the umlauts and ß have keys.
      {"de", 0, false, "Yz yZ @ \xC3\x9F\xC3\xA4\xC3\x96 [x] \xE2\x82\xAC"},
      {"de", 0, true, "Hallo Welt, \xC3\xA4\xC3\x84 Zy"},
      // A second layout active: its keys, not the first one's, say what a key types.
      {"us,de", 1, false, "yz Yz @ a\xC3\xA4"},
      {"us,ru", 1, true, "abc \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " group " + std::to_string(c.group) +
                 (c.capsLock ? " caps lock" : ""));
    ASSERT_TRUE(SetLayouts(x.display(), c.layouts));
    XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(c.group));
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, c.capsLock ? LockMask : 0);
    XSync(d, False);
    // A new injector, as the program makes one per desktop; it then follows later changes.
    auto input = platform::x11::CreateInjector();
    window.Clear();
    EXPECT_TRUE(input->TypeText(c.text));
    EXPECT_EQ(window.WaitFor(c.text), c.text);
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    EXPECT_EQ(state.locked_group, c.group);
    EXPECT_EQ((LockedMods(d) & LockMask) != 0, c.capsLock);
    char keys[32];
    XQueryKeymap(d, keys);
    for (char k : keys) EXPECT_EQ(k, 0);
  }
  XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace pw::test
