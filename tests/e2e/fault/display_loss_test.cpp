// The X server going away under the running program: the program must end, and the session
// must be saved on the way out (not only by the last autosave, up to five seconds old).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "persistence/session.h"
#include "xvfb.h"

namespace pw::test {
namespace {

// An X server this test may kill: Xvfb picks a free display and reports it on its stdout.
struct OwnXvfb {
  OwnXvfb()
      : server(
            {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-ac"},
            {}, dir.path() + "/display") {
    WaitFor([&] { return ReadFile(dir.path() + "/display").find('\n') != std::string::npos; },
            5000);
    const std::string n = ReadFile(dir.path() + "/display");
    if (!n.empty()) display = ":" + n.substr(0, n.find('\n'));
  }
  TempDir dir;
  Process server;
  std::string display;
};

TEST(DisplayLoss, KillingTheXServerEndsTheProgramWithTheSessionSaved) {
  OwnXvfb x;
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
  TempDir data, runtime;
  const std::string session = data.path() + "/Pulsewright/session.dat";
  Process app({PW_EXECUTABLE},
              {"DISPLAY=" + x.display, "LOCALAPPDATA=" + data.path(),
               "XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + data.path() + "/config"});
  // Up and running, and well before the first autosave (5 s after start).
  WaitFor([&] { return false; }, 1500);
  ASSERT_TRUE(app.Running());
  ASSERT_FALSE(std::filesystem::exists(session));

  x.server.Signal(SIGKILL);
  const int code = app.Wait(15000);
  EXPECT_NE(code, -1) << "the program kept running without its display";
  EXPECT_LT(code, 128) << "the program died of signal " << code - 128;

  EngineState loaded;
  ASSERT_TRUE(LoadSessionFrom(loaded, session)) << "no loadable session was saved";
  ASSERT_FALSE(loaded.profiles.empty());
  EXPECT_EQ(loaded.profiles[0].name, kDefaultProfileName);
}

}  // namespace
}  // namespace pw::test
