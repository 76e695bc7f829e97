// The running program and the rest of the desktop's input: whatever way the program ends, it
// leaves no key or button held on the X server, and a stopped program never holds up another
// client's keyboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <filesystem>

#include "persistence/session.h"
#include "x11_harness.h"
#include "xvfb.h"

// X11 last: its macros (None, Bool, ...) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pw::test {
namespace {

struct RunningProgram : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    // The harness's input and windows open the display named here.
    setenv("DISPLAY", x.display().c_str(), 1);
    display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  // A session whose only profile holds Shift, A and the left button down, then waits a minute
  // before its last event: played, it keeps all three held.
  void WriteHoldingSession() {
    std::filesystem::create_directories(data.path() + "/Pulsewright");
    EngineState s;
    Profile p{kDefaultProfileName, "", {}};
    auto add = [&p](UnifiedEvent e) { p.events.push_back(e); };
    add({EventKind::Key, 0.05, 0, 0, 0, 16, 1, 0});
    add({EventKind::Key, 0.10, 0, 0, 0, 65, 1, 0});
    add({EventKind::MouseButton, 0.15, 1500, 900, 2, 0, 0, 0});
    add({EventKind::MouseMove, 60.0, 1510, 910, 0, 0, 0, 0});
    s.profiles.push_back(p);
    SessionStore store;
    store.path = data.path() + "/Pulsewright/session.dat";
    ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  }

  // Started, with its page up: the page asks for the status a few times a second.
  void Start() {
    app = std::make_unique<Process>(std::vector<std::string>{PW_EXECUTABLE},
                                    IsolatedProgramEnv(x.display(), data.path(), runtime.path()));
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(StatusPath()).empty(); }, 20000))
        << "the program did not come up";
  }
  std::string StatusPath() const { return data.path() + "/Pulsewright/status.txt"; }

  int HeldKeyCount() {
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    int n = 0;
    for (char byte : keys) n += __builtin_popcount(static_cast<unsigned char>(byte));
    return n;
  }
  unsigned HeldButtons() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
  }

  Xvfb x{1600, 1000};
  Display* display = nullptr;
  TempDir data, runtime;
  std::unique_ptr<Process> app;
};

struct EndCase {
  const char* name;
  int signal;
  friend std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }
};

class EndingDuringPlayback : public RunningProgram, public testing::WithParamInterface<EndCase> {};

TEST_P(EndingDuringPlayback, LeavesNoKeyOrButtonHeld) {
  WriteHoldingSession();
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  Start();
  ASSERT_EQ(HeldKeyCount(), 0);

  hands.Tap(hands.Keycode(XK_F7));  // play
  ASSERT_TRUE(WaitFor([&] { return HeldKeyCount() == 2 && HeldButtons() == Button1Mask; }, 5000))
      << "playback did not hold Shift, A and the left button: " << HeldKeyCount()
      << " keys, buttons " << HeldButtons();

  app->Signal(GetParam().signal);
  ASSERT_NE(app->Wait(15000), -1) << "the program did not end";
  XSync(display, False);
  EXPECT_EQ(HeldKeyCount(), 0);
  EXPECT_EQ(HeldButtons(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingDuringPlayback,
                         testing::Values(EndCase{"Hangup", SIGHUP}, EndCase{"Terminate", SIGTERM},
                                         EndCase{"SegmentationFault", SIGSEGV},
                                         EndCase{"Abort", SIGABRT}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RunningProgram, StoppedProgramDoesNotFreezeOtherClientsKeyboard) {
  PhysicalInput hands;
  ASSERT_TRUE(hands.ok());
  Start();
  const unsigned f7 = hands.Keycode(XK_F7), b = hands.Keycode(XK_b), c = hands.Keycode(XK_c);
  TestWindow window(300, 200);

  // The hotkey is taken by the program and the next key goes to the window: the grabs are in
  // place. (F7 plays the empty recording: nothing happens.)
  ASSERT_TRUE(WaitFor(
      [&] {
        hands.Tap(f7);
        hands.Tap(b);
        hands.Sync();
        return WaitFor([&] { return window.Got(KeyPress, b); }, 500);
      },
      10000));
  ASSERT_FALSE(window.Got(KeyPress, f7)) << "the hotkey was not grabbed";

  app->Signal(SIGSTOP);
  hands.Tap(f7);
  hands.Tap(c);
  hands.Sync();
  EXPECT_TRUE(WaitFor([&] { return window.Got(KeyPress, c); }, 3000))
      << "a key pressed after the hotkey did not reach the window while the program was stopped";
  app->Signal(SIGCONT);
  app->Signal(SIGTERM);
  EXPECT_EQ(app->Wait(15000), 0);
}

}  // namespace
}  // namespace pw::test
