// The interactive program on a real X server: start-up, shutdown and the single instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "xvfb.h"

namespace pw::test {
namespace {

struct Lifecycle : testing::Test {
  void SetUp() override { ASSERT_TRUE(x.ok()) << "Xvfb did not start"; }
  std::vector<std::string> Env() const {
    return {"DISPLAY=" + x.display(), "LOCALAPPDATA=" + data.path(),
            "XDG_RUNTIME_DIR=" + runtime.path(), "XDG_CONFIG_HOME=" + data.path() + "/config"};
  }
  Xvfb x;
  TempDir data, runtime;
};

TEST_F(Lifecycle, StartsAndShutsDownCleanlyOnSigterm) {
  Process app({PW_EXECUTABLE}, Env());
  ASSERT_TRUE(WaitFor([&] { return false; }, 1500) || app.Running());
  ASSERT_TRUE(app.Running());
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
}

TEST_F(Lifecycle, SecondInstanceExitsAtOnceWithoutTouchingFiles) {
  Process first({PW_EXECUTABLE}, Env());
  WaitFor([&] { return false; }, 1500);
  ASSERT_TRUE(first.Running());
  // The second start must not create anything in its own (empty) data folder.
  TempDir otherData;
  auto env = Env();
  env[1] = "LOCALAPPDATA=" + otherData.path();
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCapture({PW_EXECUTABLE}, &out, env, 10000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(std::filesystem::is_empty(otherData.path()));
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10000), 0);
}

// Options that answer at once, and a mode option whose value was given as the next argument:
// none of them may open the window (a window would keep the run going past the time-out).
TEST_F(Lifecycle, HelpVersionAndUsageErrorsExitWithoutAWindow) {
  const std::string macro = data.path() + "/m.txt";
  WriteFile(macro, "Name\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outputHas;  // on standard output
  } cases[] = {
      {{"--help"}, 0, "--validate-macro=FILE"},
      {{"--version"}, 0, "Pulsewright 1.0.1"},
      {{"--validate-macro", macro}, 2, ""},
      {{"--scan-macro", macro}, 2, ""},
      {{"--validate-theme"}, 2, ""},
      {{"--selftest-update", macro}, 2, ""},
      {{"--update-manifest", "m.json"}, 2, ""},
      // An argument that begins with "--" and names no option.
      {{"--verison"}, 2, ""},
      {{"--Version"}, 2, ""},
      {{"--bogus"}, 2, ""},
      {{"--stop=now"}, 2, ""},
      {{"--validate-macro=" + macro}, 0, "OK 0 events"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{PW_EXECUTABLE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(RunCapture(argv, &out, Env(), 5000), c.exitCode) << c.args[0];
    EXPECT_NE(out.find(c.outputHas), std::string::npos) << c.args[0] << ": " << out;
    if (c.exitCode == 2) {
      EXPECT_EQ(out, "") << "a usage error goes to standard error";
    }
  }
}

TEST_F(Lifecycle, OneInstancePerDataFolderWhateverTheRuntimeFolder) {
  Process first({PW_EXECUTABLE}, Env());
  WaitFor([&] { return false; }, 1500);
  ASSERT_TRUE(first.Running());
  TempDir otherRuntime;
  auto env = Env();
  env[2] = "XDG_RUNTIME_DIR=" + otherRuntime.path();
  std::string out;
  EXPECT_EQ(RunCapture({PW_EXECUTABLE}, &out, env, 10000), 0)
      << "a second instance on the same data folder kept running";
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(10000), 0);
}

// Without XDG_RUNTIME_DIR the program falls back to Pulsewright-UID in the temporary folder.
// One that is not a private folder of this user is refused with a reason, never silently.
struct SquattedFolder {
  const char* name;
  bool needsRoot;
  void (*make)(const std::string& path);
};

class RuntimeFolderFallback : public Lifecycle,
                              public testing::WithParamInterface<SquattedFolder> {};

TEST_P(RuntimeFolderFallback, ThatIsNotPrivateIsRefusedWithAReason) {
  if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir tmp;
  const std::string fallback = tmp.path() + "/Pulsewright-" + std::to_string(getuid());
  GetParam().make(fallback);
  std::vector<std::string> env = Env();
  env.erase(env.begin() + 2);  // XDG_RUNTIME_DIR
  env.push_back("TMPDIR=" + tmp.path());
  std::string out;
  const int code =
      RunCapture({"env", "-u", "XDG_RUNTIME_DIR", "sh", "-c", "exec \"$0\" 2>&1", PW_EXECUTABLE},
                 &out, env, 10000);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find(fallback), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(fallback + "/PulsewrightUI_SingleInstance.lock"));
}

INSTANTIATE_TEST_SUITE_P(Squatted, RuntimeFolderFallback,
                         testing::Values(SquattedFolder{"OwnedByAnotherUser", true,
                                                        [](const std::string& p) {
                                                          mkdir(p.c_str(), 0700);
                                                          chown(p.c_str(), 65534, 65534);
                                                        }},
                                         SquattedFolder{"OpenToOthers", false,
                                                        [](const std::string& p) {
                                                          mkdir(p.c_str(), 0700);
                                                          chmod(p.c_str(), 0777);
                                                        }},
                                         SquattedFolder{"SymlinkToAnotherFolder", false,
                                                        [](const std::string& p) {
                                                          std::filesystem::create_directory(
                                                              p + "-elsewhere");
                                                          std::filesystem::create_directory_symlink(
                                                              p + "-elsewhere", p);
                                                        }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, RuntimeFolderFallbackOfOurOwnIsUsed) {
  TempDir tmp;
  std::vector<std::string> env = Env();
  env.push_back("TMPDIR=" + tmp.path());
  Process app({"env", "-u", "XDG_RUNTIME_DIR", PW_EXECUTABLE}, env);
  const std::string fallback = tmp.path() + "/Pulsewright-" + std::to_string(getuid());
  EXPECT_TRUE(WaitFor(
      [&] { return std::filesystem::exists(fallback + "/PulsewrightUI_SingleInstance.lock"); },
      10000));
  WaitFor([&] { return false; }, 1500);  // up, not merely started
  struct stat st {};
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(app.Running());
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
}

TEST_F(Lifecycle, DesktopChoiceFromTheEnvironment) {
  // A desktop nobody knows: a clear refusal, nothing touched.
  for (const char* wanted : {"wayland-please", "X12"}) {
    TempDir otherData;
    auto env = Env();
    env[1] = "LOCALAPPDATA=" + otherData.path();
    env.push_back(std::string("PULSEWRIGHT_DESKTOP=") + wanted);
    TempDir errDir;
    const std::string err = errDir.path() + "/err";
    std::string out;
    EXPECT_EQ(
        RunCapture({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PW_EXECUTABLE, err}, &out, env, 10000),
        2)
        << wanted;
    EXPECT_NE(ReadFile(err).find("PULSEWRIGHT_DESKTOP"), std::string::npos) << wanted;
    EXPECT_TRUE(std::filesystem::is_empty(otherData.path())) << wanted;
  }

  // A Wayland session the Wayland backend cannot serve (no access to the input devices) runs
  // on XWayland and says so once. Where the devices are accessible the program would take the
  // machine's real keyboards, which no test may do.
  if (access("/dev/uinput", W_OK) == 0) GTEST_SKIP() << "input devices accessible";
  TempDir errDir;
  const std::string err = errDir.path() + "/err";
  auto env = Env();
  env.push_back("XDG_SESSION_TYPE=wayland");
  env.push_back("WAYLAND_DISPLAY=pw-no-such-wayland-display");
  Process app({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PW_EXECUTABLE, err}, env);
  WaitFor([&] { return false; }, 1500);
  ASSERT_TRUE(app.Running());
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(10000), 0);
  const std::string said = ReadFile(err);
  const std::size_t at = said.find("XWayland");
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("XWayland", said.find('\n', at)), std::string::npos) << "told once: " << said;
}

// Without a usable display the program says why and stops before it takes a lock or writes a
// file: the data and runtime folders stay empty.
TEST_F(Lifecycle, NoUsableDisplayIsSaidAndTouchesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> unset;  // variables removed from the environment
    std::string display;             // DISPLAY, when set
    const char* said;
  } cases[] = {
      {"unset", {"DISPLAY", "WAYLAND_DISPLAY"}, "", "neither DISPLAY nor WAYLAND_DISPLAY"},
      {"no server there", {"WAYLAND_DISPLAY"}, ":65000", "DISPLAY=:65000"},
  };
  for (const Case& c : cases) {
    TempDir ownData, ownRuntime, errDir;
    std::vector<std::string> env = {"LOCALAPPDATA=" + ownData.path(),
                                    "XDG_RUNTIME_DIR=" + ownRuntime.path(),
                                    "XDG_CONFIG_HOME=" + ownData.path() + "/config"};
    if (!c.display.empty()) env.push_back("DISPLAY=" + c.display);
    std::vector<std::string> argv{"env"};
    for (const std::string& name : c.unset) {
      if (name == "DISPLAY" && !c.display.empty()) continue;
      argv.insert(argv.end(), {"-u", name});
    }
    const std::string err = errDir.path() + "/err";
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", PW_EXECUTABLE, err});
    std::string out;
    EXPECT_EQ(RunCapture(argv, &out, env, 10000), 1) << c.name;
    const std::string said = ReadFile(err);
    EXPECT_NE(said.find("cannot start"), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    EXPECT_TRUE(std::filesystem::is_empty(ownData.path())) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(ownRuntime.path())) << c.name;
  }
}

TEST(TestDisplays, ComeFromTheRangeTheEnvironmentGives) {
  struct Case {
    const char* text;
    int first, last;
  } cases[] = {{nullptr, 150, 999}, {"300-399", 300, 399}, {"7-7", 7, 7},    {"9-3", 150, 999},
               {"300", 150, 999},   {"a-b", 150, 999},     {"0-5", 150, 999}};
  for (const Case& c : cases) {
    const DisplayRange r = TestDisplayRange(c.text);
    EXPECT_EQ(r.first, c.first) << (c.text ? c.text : "unset");
    EXPECT_EQ(r.last, c.last) << (c.text ? c.text : "unset");
  }
  setenv("PULSEWRIGHT_TEST_DISPLAYS", "720-739", 1);
  Xvfb x;
  unsetenv("PULSEWRIGHT_TEST_DISPLAYS");
  ASSERT_TRUE(x.ok());
  const int n = std::stoi(x.display().substr(1));
  EXPECT_GE(n, 720);
  EXPECT_LE(n, 739);
}

}  // namespace
}  // namespace pw::test
