// The XTest injector and the keymap on a real X server: records become the input they
// describe, and key codes and names follow the server's layout.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/platform.h"
#include "x11_harness.h"
#include "xvfb.h"

// X11 last: its macros clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

using platform::InputRecord;
using platform::InputType;

struct Injection : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    input = platform::x11::CreateInjector();
    platform::SetKeyNameSource(input.get());
  }
  void TearDown() override {
    platform::SetKeyNameSource(nullptr);
    input.reset();
    if (d) XCloseDisplay(d);
  }
  void SendMouse(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0,
                 std::uint32_t data = 0) {
    InputRecord r;
    r.type = InputType::Mouse;
    r.flags = flags;
    r.dx = dx;
    r.dy = dy;
    r.mouseData = data;
    input->Send(r);
  }
  unsigned Keycode(KeySym sym) { return XKeysymToKeycode(d, sym); }

  Xvfb x{1024, 768};
  Display* d = nullptr;
  std::unique_ptr<platform::x11::Injector> input;
};

TEST_F(Injection, AbsoluteMovesLandOnTheExactPixel) {
  EXPECT_EQ(input->PrimaryScreenSize().width, 1024);
  EXPECT_EQ(input->PrimaryScreenSize().height, 768);
  const platform::Point points[] = {{0, 0}, {1, 1}, {512, 384}, {1023, 767}, {333, 701}};
  for (const auto& p : points) {
    SendMouse(platform::kMouseMove | platform::kMouseAbsolute, p.x * 65536 / 1024,
              p.y * 65536 / 768);
    EXPECT_EQ(input->CursorPos(), p);
  }
  SendMouse(platform::kMouseMove, 5, -3);  // relative
  EXPECT_EQ(input->CursorPos(), (platform::Point{338, 698}));
}

TEST_F(Injection, ButtonsAndWheelBecomeTheirXButtons) {
  RawListener raw;
  using namespace platform;
  SendMouse(kMouseLeftDown);
  SendMouse(kMouseLeftUp);
  SendMouse(kMouseRightDown);
  SendMouse(kMouseRightUp);
  SendMouse(kMouseMiddleDown);
  SendMouse(kMouseMiddleUp);
  SendMouse(kMouseXDown, 0, 0, 1);
  SendMouse(kMouseXUp, 0, 0, 1);
  SendMouse(kMouseXDown, 0, 0, 2);
  SendMouse(kMouseXUp, 0, 0, 2);
  SendMouse(kMouseWheel, 0, 0, 240);                               // two notches up
  SendMouse(kMouseWheel, 0, 0, static_cast<std::uint32_t>(-120));  // one down
  SendMouse(kMouseWheel, 0, 0, 60);                                // half a notch: nothing yet
  SendMouse(kMouseWheel, 0, 0, 60);                                // completes one
  SendMouse(kMouseHWheel, 0, 0, 120);                              // right
  const std::vector<int> want = {1, 3, 2, 8, 9, 4, 4, 5, 4, 7};
  ASSERT_TRUE(WaitFor([&] { return raw.Events().size() >= want.size() * 2; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<int> pressed;
  for (const auto& e : raw.Events()) {
    EXPECT_TRUE(e.injected);
    if (e.evtype == XI_RawButtonPress) pressed.push_back(e.detail);
  }
  EXPECT_EQ(pressed, want);
}

TEST_F(Injection, KeysAreSentByKeycodeAndReachTheFocusedWindow) {
  TestWindow window;
  const std::uint16_t a = input->ScanCodeOf('A');
  EXPECT_EQ(a, Keycode(XK_a));
  EXPECT_EQ(input->ScanCodeOf(1), 0) << "mouse buttons have no scan code";
  EXPECT_EQ(input->ScanCodeOf(37), Keycode(XK_Left));
  EXPECT_EQ(input->ScanCodeOf(160), Keycode(XK_Shift_L));
  InputRecord r;
  r.type = InputType::Keyboard;
  r.flags = platform::kKeyScanCode;
  r.scanCode = a;
  input->Send(r);
  r.flags |= platform::kKeyUp;
  input->Send(r);
  EXPECT_TRUE(WaitFor([&] { return window.Got(KeyPress, a) && window.Got(KeyRelease, a); }, 2000));
}

TEST_F(Injection, KeyNamesFollowTheLayout) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {119, "F8"},          {32, "Space"},     {17, "Ctrl"},      {162, "Ctrl"},
      {161, "Right Shift"}, {33, "Page Up"},   {34, "Page Down"}, {13, "Enter"},
      {27, "Esc"},          {65, "A"},         {90, "Z"},         {48, "0"},
      {186, ";"},           {191, "/"},        {103, "Num 7"},    {46, "Delete"},
      {192, "`"},           {1, "Left Mouse"}, {250, "Key[250]"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(platform::KeyDisplayName(code), name) << code;
  }
}

TEST_F(Injection, DoubleClickTimeComesFromTheDesktopSettings) {
  EXPECT_EQ(input->DoubleClickTimeMs(), 400u) << "GTK's default without a settings daemon";
  // Play the settings daemon: own _XSETTINGS_S0 and publish Net/DoubleClickTime = 250, after
  // a string setting that must be skipped correctly.
  Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), owner, CurrentTime);
  std::vector<unsigned char> p = {LSBFirst, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  auto card32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto name = [&](const std::string& n) {
    p.push_back(static_cast<unsigned char>(n.size()));
    p.push_back(0);
    p.insert(p.end(), n.begin(), n.end());
    while (p.size() % 4) p.push_back(0);
  };
  p.push_back(1);  // string
  p.push_back(0);
  name("Net/ThemeName");
  card32(0);  // serial
  card32(5);
  for (char c : std::string("Adwai")) p.push_back(static_cast<unsigned char>(c));
  while (p.size() % 4) p.push_back(0);
  p.push_back(0);  // integer
  p.push_back(0);
  name("Net/DoubleClickTime");
  card32(0);
  card32(250);
  const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(d, owner, settings, settings, 8, PropModeReplace, p.data(),
                  static_cast<int>(p.size()));
  XSync(d, False);
  EXPECT_EQ(platform::x11::CreateInjector()->DoubleClickTimeMs(), 250u);
}

TEST_F(Injection, KeymapChangesAreFollowed) {
  // Give F24, which the default layout lacks, to an unused keycode.
  int minKc = 0, maxKc = 0;
  XDisplayKeycodes(d, &minKc, &maxKc);
  ASSERT_EQ(Keycode(XK_F24), 0u) << "layout already has F24";
  EXPECT_EQ(input->ScanCodeOf(135), 0);
  EXPECT_EQ(platform::KeyDisplayName(135), "Key[135]");
  int perKeycode = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(maxKc), 1, &perKeycode);
  ASSERT_NE(map, nullptr);
  std::vector<KeySym> syms(static_cast<std::size_t>(perKeycode), NoSymbol);
  syms[0] = XK_F24;
  XFree(map);
  XChangeKeyboardMapping(d, maxKc, perKeycode, syms.data(), 1);
  XSync(d, False);
  EXPECT_TRUE(WaitFor([&] { return input->ScanCodeOf(135) == maxKc; }, 2000));
  EXPECT_EQ(platform::KeyDisplayName(135), "F24");
}

}  // namespace
}  // namespace pw::test
