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

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A focused window whose own thread reads its key presses as they arrive, as an editor would.
class TextWindow {
 public:
  TextWindow() {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    XSetWindowAttributes attrs{};
    attrs.event_mask = KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 300, 200, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWEventMask, &attrs);
    XMapRaised(d_, window_);
    XEvent ev;
    do {
      XNextEvent(d_, &ev);
    } while (ev.type != MapNotify);
    XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { Loop(); });
  }
  ~TextWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }
  // Waits until the text read so far is `want` (or a few seconds have passed).
  std::string WaitFor(const std::string& want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Text() != want && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Text();
  }

 private:
  void Loop() {
    while (!stop_) {
      if (XPending(d_) == 0) {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.type != KeyPress) continue;
      char buf[16];
      KeySym sym = NoSymbol;
      XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
      std::uint32_t cp = 0;
      if (sym == XK_Return) {
        cp = '\n';
      } else if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) {
        cp = static_cast<std::uint32_t>(sym);
      } else if ((sym & 0xFF000000) == 0x01000000) {
        cp = static_cast<std::uint32_t>(sym & 0x00FFFFFF);
      } else {
        continue;  // Shift and other keys without a character
      }
      std::lock_guard lock(mutex_);
      AppendUtf8(text_, cp);
    }
  }

  Display* d_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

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
