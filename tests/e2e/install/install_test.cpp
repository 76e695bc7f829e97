// The installed program: `cmake --install` into a scratch root puts the program, its page, the
// desktop entry, icons and AppStream metadata in place; the program runs from there and its
// launch-at-login entry names it; scripts/package makes a Debian package that dpkg installs
// into a scratch root with the same entries.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "xvfb.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

// The keys of one desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ReadFile(path));
  bool group = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[') group = line == "[Desktop Entry]";
    const auto eq = line.find('=');
    if (group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// What the menu needs of an installed tree under `root` (prefix /usr).
void ExpectInstalledTree(const std::string& root) {
  for (const char* file :
       {"/usr/lib/pulsewright/pulsewright", "/usr/lib/pulsewright/pulsewright-ui.so",
        "/usr/lib/pulsewright/ui/index.html", "/usr/lib/pulsewright/ui/vendor/Sortable.min.js",
        "/usr/share/icons/hicolor/48x48/apps/pulsewright.png",
        "/usr/share/icons/hicolor/16x16/apps/pulsewright.png",
        "/usr/share/icons/hicolor/scalable/apps/pulsewright.svg",
        "/usr/share/doc/pulsewright/copyright", "/usr/share/doc/pulsewright/user-guide.html"}) {
    EXPECT_TRUE(fs::is_regular_file(root + file)) << file;
  }
  EXPECT_EQ(fs::read_symlink(root + "/usr/bin/pulsewright"), "../lib/pulsewright/pulsewright");
  auto entry =
      DesktopEntry(root + "/usr/share/applications/example.pulsewright.Pulsewright.desktop");
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Pulsewright");
  EXPECT_EQ(entry["Exec"], "/usr/bin/pulsewright");
  EXPECT_EQ(entry["Icon"], "pulsewright");
  EXPECT_EQ(entry["Terminal"], "false");
  EXPECT_EQ(entry["Categories"], "Utility;");
  // The updater reads the install location from here.
  EXPECT_EQ(entry["Path"], "/usr/lib/pulsewright");
  const std::string meta =
      ReadFile(root + "/usr/share/metainfo/example.pulsewright.Pulsewright.metainfo.xml");
  EXPECT_NE(meta.find("<id>example.pulsewright.Pulsewright</id>"), std::string::npos);
  EXPECT_NE(meta.find("<launchable type=\"desktop-id\">example.pulsewright.Pulsewright.desktop"
                      "</launchable>"),
            std::string::npos);
  EXPECT_NE(meta.find("<release version=\"1.0.1\""), std::string::npos);
}

struct Installed : testing::Test {
  void SetUp() override {
    root = scratch.path() + "/root";
    std::string out;
    ASSERT_EQ(RunCapture({PW_CMAKE_COMMAND, "--install", PW_BINARY_DIR, "--prefix", "/usr"}, &out,
                         {"DESTDIR=" + root}),
              0)
        << out;
  }
  TempDir scratch;
  std::string root;
};

TEST_F(Installed, TreeHasTheProgramItsPageAndTheMenuEntries) {
  ExpectInstalledTree(root);
  if (access("/usr/bin/appstreamcli", X_OK) == 0) {
    std::string out;
    EXPECT_EQ(
        RunCapture({"/usr/bin/appstreamcli", "validate", "--no-net",
                    root + "/usr/share/metainfo/example.pulsewright.Pulsewright.metainfo.xml"},
                   &out),
        0)
        << out;
  }
}

// Started through the command's link, the installed program finds its page beside itself and
// points the launch-at-login entry at itself, not at the build folder.
TEST_F(Installed, ProgramRunsFromThereAndLaunchAtLoginNamesIt) {
  std::string out;
  ASSERT_EQ(RunCapture({root + "/usr/bin/pulsewright", "--version"}, &out), 0);
  EXPECT_EQ(out, "Pulsewright 1.0.1 (linux-free)\n");

  Xvfb x;
  ASSERT_TRUE(x.ok());
  TempDir data, runtime;
  fs::create_directories(data.path() + "/Pulsewright");
  WriteFile(data.path() + "/Pulsewright/appsettings.txt", "launchOnStartup=1\r\n");
  auto env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
  std::string config;
  for (const std::string& e : env) {
    if (e.rfind("XDG_CONFIG_HOME=", 0) == 0) config = e.substr(16);
  }
  ASSERT_FALSE(config.empty());
  const std::string autostart = config + "/autostart/Pulsewright.desktop";
  Process app({root + "/usr/bin/pulsewright"}, env);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(autostart); }, 20000)) << "no autostart entry";
  const std::string program = fs::canonical(root + "/usr/lib/pulsewright/pulsewright").string();
  const std::string exec = DesktopEntry(autostart)["Exec"];
  EXPECT_NE(exec.find(program), std::string::npos) << exec;
  EXPECT_EQ(exec.find(PW_BINARY_DIR), std::string::npos) << exec;
  // The page came from the installed tree: it asks for the status, which writes status.txt.
  EXPECT_TRUE(WaitFor([&] { return fs::exists(data.path() + "/Pulsewright/status.txt"); }, 20000));
  app.Signal(SIGTERM);
  EXPECT_EQ(app.Wait(15000), 0);
}

TEST(Package, InstallsIntoAScratchRootWithTheMenuEntries) {
  if (access("/usr/bin/dpkg-deb", X_OK) != 0) GTEST_SKIP() << "dpkg-deb is missing";
  TempDir scratch;
  std::string out;
  ASSERT_EQ(RunCapture({PW_SOURCE_DIR "/scripts/package", "--from", PW_BINARY_DIR,
                        scratch.path() + "/out"},
                       &out),
            0)
      << out;
  std::string deb;
  for (const auto& e : fs::directory_iterator(scratch.path() + "/out")) deb = e.path().string();
  ASSERT_NE(deb.find("pulsewright_1.0.1_"), std::string::npos) << deb;
  ASSERT_EQ(RunCapture({"dpkg-deb", "--field", deb, "Package", "Version", "Depends"}, &out), 0);
  EXPECT_NE(out.find("Package: pulsewright"), std::string::npos) << out;
  EXPECT_NE(out.find("libwebkit2gtk-4.1-0"), std::string::npos) << out;
  EXPECT_NE(out.find("libxtst6"), std::string::npos) << out;

  // dpkg itself installs it into an empty root of its own (the libraries are not there, so
  // their check is waived), and lists what it put where.
  const std::string root = scratch.path() + "/root";
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  WriteFile(root + "/var/lib/dpkg/status", "");
  ASSERT_EQ(RunCapture({"dpkg", "--root=" + root, "--force-depends", "--force-not-root",
                        "--log=/dev/null", "-i", deb},
                       &out),
            0)
      << out;
  ASSERT_EQ(RunCapture({"dpkg", "--root=" + root, "-s", "pulsewright"}, &out), 0);
  EXPECT_NE(out.find("Status: install ok installed"), std::string::npos) << out;
  ExpectInstalledTree(root);
  for (const char* file :
       {"/usr/share/man/man1/pulsewright.1.gz", "/usr/share/doc/pulsewright/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(root + file)) << file;
  }

  // Debian's own check of the package finds no error and no warning (scripts/install-deps
  // installs lintian).
  ASSERT_EQ(access("/usr/bin/lintian", X_OK), 0) << "lintian is missing";
  const int lint =
      RunCapture({"/bin/sh", "-c",
                  "exec lintian --fail-on error,warning --tag-display-limit 0 \"$0\" 2>&1", deb},
                 &out, {}, 300000);
  EXPECT_EQ(lint, 0) << out;
}

}  // namespace
}  // namespace pw::test
