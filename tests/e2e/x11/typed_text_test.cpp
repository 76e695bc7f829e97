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

}  // namespace
}  // namespace pw::test
