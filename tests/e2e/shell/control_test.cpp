// Controlling the running program from the command line (--toggle, --stop, --status) on a real
// X server: the answers, the tools' state they change, and what happens with no instance.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "xvfb.h"

namespace pw::test {
namespace {

struct Control : testing::Test {
  void SetUp() override { ASSERT_TRUE(x.ok()) << "Xvfb did not start"; }
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + x.display(), "LOCALAPPDATA=" + data.path(),
            "XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + data.path() + "/config"};
  }
  int Run(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv{PW_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapture(argv, out, Env(), 15000);
  }
  std::string Status() {
    std::string out;
    return Run({"--status"}, &out) == 0 ? out : std::string();
  }
  bool StatusHas(const std::string& member, int timeoutMs = 5000) {
    return WaitFor([&] { return Status().find(member) != std::string::npos; }, timeoutMs);
  }
  Xvfb x;
  TempDir data, runtime;
};

TEST_F(Control, WithoutAnInstanceEveryRequestFailsAtOnce) {
  for (const char* request : {"--status", "--stop", "--toggle=auto"}) {
    SCOPED_TRACE(request);
    std::string out;
    EXPECT_EQ(Run({request}, &out), 1);
    EXPECT_EQ(out, "");
  }
}

TEST_F(Control, UnknownToolIsRefusedBeforeAskingAnyone) {
  std::string out;
  EXPECT_EQ(Run({"--toggle=turbo"}, &out), 1);
  EXPECT_EQ(out, "");
}

TEST_F(Control, TogglesStopsAndReportsTheRunningProgram) {
  ConfirmFastStarts(data.path());
  Process app({PW_EXECUTABLE}, Env());
  ASSERT_TRUE(WaitFor([&] { return !Status().empty(); }, 20000)) << "no answer to --status";
  const std::string idle = Status();
  EXPECT_EQ(idle.front(), '{');
  EXPECT_NE(idle.find("\"state\":\"Idle\""), std::string::npos) << idle;
  EXPECT_NE(idle.find("\"autoClicking\":false"), std::string::npos) << idle;

  struct Step {
    const char* request;
    const char* member;  // what the status shows afterwards
  } steps[] = {
      {"--toggle=auto", "\"autoClicking\":true"},   {"--toggle=auto", "\"autoClicking\":false"},
      {"--toggle=keyspam", "\"keySpamming\":true"}, {"--toggle=record", "\"state\":\"Recording\""},
      {"--stop", "\"keySpamming\":false"},          {"--status", "\"state\":\"Idle\""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.request);
    std::string out;
    ASSERT_EQ(Run({step.request}, &out), 0);
    if (std::string(step.request) != "--status") {
      EXPECT_EQ(out, "OK\n");
    }
    EXPECT_TRUE(StatusHas(step.member)) << Status();
  }
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
}

}  // namespace
}  // namespace pw::test
