// The update flow in the real program under Xvfb: the update check finds a manifest signed with
// the test key on a loopback HTTPS server, a page calls startUpdate, follows the progress, and
// the verified installer (a script that records its arguments) starts before the program exits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "build_config.h"
#include "update_test_support.h"
#include "updater/updater.h"
#include "xvfb.h"

namespace pw::test {
namespace {

namespace fs = std::filesystem;

const std::string kWeb = build::kWebHost;
const std::string kManifestPath = std::string("/update/") + build::kTier + ".json";
const std::string kInstallerPath = "/download/pulsewright-setup";

// A page that behaves like the program's own: it starts the update once it is offered (and
// tries a second time at once), and reports every callback and answer, one line each.
std::string FixturePage(int delayMs) {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>update</title></head><body>
<script>
function report() { window.__testReport.apply(null, Array.prototype.slice.call(arguments)); }
window.__testAddPanel('clicker', 'live').then(function (pid) { report('panel', pid); });
var offered = false;
window.onUpdateAvailable = function (version, current) {
  report('available', version, current);
  if (offered) return;
  offered = true;
  setTimeout(function () {
    window.startUpdate().then(function (a) { report('answer1', a); },
                              function (e) { report('rejected1', String(e)); });
    window.startUpdate().then(function (a) { report('answer2', a); },
                              function (e) { report('rejected2', String(e)); });
  }, )" + std::to_string(delayMs) +
         R"();
};
window.onUpdateProgress = function (done, total) { report('progress', done, total); };
window.onUpdateInstalling = function () { report('installing'); };
</script></body></html>)";
}

// The program's own page with a watcher added at its end: it presses the banner's "Update now"
// once the banner offers the update, and reports what the banner shows at each callback.
std::string RealPageWithWatcher() {
  std::string page = ReadFile(std::string(PW_BINARY_DIR) + "/ui/index.html");
  const std::string watcher = R"(<script>
(function () {
  function report() { window.__testReport.apply(null, Array.prototype.slice.call(arguments)); }
  function text(id) { return document.getElementById(id).textContent; }
  var shown = window.onUpdateAvailable, progress = window.onUpdateProgress,
      installing = window.onUpdateInstalling;
  window.onUpdateAvailable = function (v, c) {
    shown(v, c);
    report('banner', text('update-text'));
    document.getElementById('update-start').click();
    report('clicked', text('update-text'));
  };
  window.onUpdateProgress = function (d, t) {
    report('progress', d, t);
    progress(d, t);
  };
  window.onUpdateInstalling = function () {
    installing();
    report('installing', text('update-text'));
  };
  window.addEventListener('error', function (e) { report('error', String(e.message)); });
})();
</script>
)";
  const size_t end = page.rfind("</body>");
  if (end == std::string::npos) return {};
  return page.insert(end, watcher);
}

struct UpdateFlow : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_TRUE(pki.ok);
    ASSERT_TRUE(signer.ok());
    server = std::make_unique<TestHttpsServer>(ServerMode::Https, pki);
    ASSERT_TRUE(server->ok());
    UseLoopbackServer(server->port(), pki.caPem);  // the program inherits it
    // The program in a folder of its own, beside the fixture page.
    fs::create_directories(app.path() + "/ui");
    CopyProgram(PW_EXECUTABLE, exe());
    report = data.path() + "/report.txt";
    record = data.path() + "/record.txt";
    panelPidFile = data.path() + "/panel.pid";
    fs::create_directories(data.path() + "/share/applications");
    fs::create_directories(data.path() + "/config");
    fs::create_directories(tmp());
    // Installed per user, here.
    WriteFile(data.path() + "/share/applications/Pulsewright.desktop",
              "[Desktop Entry]\nType=Application\nName=Pulsewright\nPath=" + app.path() + "\n");
  }
  std::string exe() const { return app.path() + "/pulsewright"; }
  std::string tmp() const { return data.path() + "/tmp"; }
  std::vector<std::string> Env() const {
    std::vector<std::string> env = IsolatedProgramEnv(x.display(), data.path(), runtime.path());
    env.insert(
        env.end(),
        {"XDG_DATA_HOME=" + data.path() + "/share", "XDG_DATA_DIRS=" + data.path() + "/share",
         "TMPDIR=" + tmp(), "PULSEWRIGHT_TEST_REPORT=" + report, "PW_TEST_RECORD=" + record,
         "PW_TEST_FD_LIST=" + std::string(PW_FD_LIST), "PW_TEST_PANEL_PID=" + panelPidFile});
    return env;
  }
  void UsePage(int delayMs) { WriteFile(app.path() + "/ui/index.html", FixturePage(delayMs)); }
  void ServeManifest(const std::string& sha256) {
    const std::string url = "https://" + kWeb + kInstallerPath;
    const std::string text = MakeSignedManifest(signer, "1.0.2", url, 0, "", sha256).text;
    server->Route(kManifestPath, HttpResponse(200, "OK", text));
  }
  // The installer records its path and arguments, whether the panel process was still alive
  // when it started, and (in record.fds) the descriptors it was started with.
  // A few MiB of comment after the script keep the download going long enough for the page to
  // see its progress.
  void ServeRecordingInstaller() {
    std::string script =
        "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"\n"
        "  if kill -0 \"$(cat \"$PW_TEST_PANEL_PID\")\" 2>/dev/null; then echo panel-alive;"
        " else echo panel-ended; fi; } > \"$PW_TEST_RECORD.part\"\n"
        "\"$PW_TEST_FD_LIST\" 1> \"$PW_TEST_RECORD.fds\"\n"
        "mv \"$PW_TEST_RECORD.part\" \"$PW_TEST_RECORD\"\nexit 0\n";
    const std::string comment = "#" + std::string(1022, '.') + "\n";
    for (int i = 0; i < 8 * 1024; ++i) script += comment;
    server->Route(kInstallerPath,
                  HttpResponse(200, "OK", script, "Content-Type: application/octet-stream\r\n"));
    ServeManifest(Sha256Hex(script));
  }
  bool Reported(const std::string& line, int ms = 20000) {
    return WaitFor([&] { return Lines().count(line) > 0; }, ms);
  }
  bool ReportedPrefix(const std::string& prefix, int ms = 20000) {
    return WaitFor(
        [&] {
          for (const auto& l : LinesInOrder()) {
            if (l.rfind(prefix, 0) == 0) return true;
          }
          return false;
        },
        ms);
  }
  std::vector<std::string> LinesInOrder() {
    std::vector<std::string> out;
    std::string text = ReadFile(report);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  std::multiset<std::string> Lines() {
    auto v = LinesInOrder();
    return {v.begin(), v.end()};
  }
  // Writes the panel's pid where the installer looks for it, once the page reported it.
  void NotePanelPid() {
    ASSERT_TRUE(ReportedPrefix("[\"panel\",")) << ReadFile(report);
    for (const auto& l : LinesInOrder()) {
      if (l.rfind("[\"panel\",", 0) == 0) {
        std::string pid = l.substr(9, l.size() - 10);
        if (!pid.empty() && pid.front() == '"') pid = pid.substr(1, pid.size() - 2);
        WriteFile(panelPidFile, pid);
      }
    }
  }

  Xvfb x;
  TestPki pki;
  TestSigner signer;
  std::unique_ptr<TestHttpsServer> server;
  TempDir app, data, runtime;
  std::string report, record, panelPidFile;
};

TEST_F(UpdateFlow, FromTheOfferToTheInstallerAndAnOrderlyExit) {
  ServeRecordingInstaller();
  UsePage(300);
  Process prog({exe()}, Env());
  NotePanelPid();

  ASSERT_TRUE(Reported(R"(["available","1.0.2","1.0.1"])", 20000)) << ReadFile(report);
  EXPECT_TRUE(Reported(R"(["answer2","An update is already in progress."])")) << ReadFile(report);
  ASSERT_TRUE(Reported(R"(["installing"])")) << ReadFile(report);
  EXPECT_EQ(prog.Wait(20000), 0);

  ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, 10000));
  const std::string recorded = ReadFile(record);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = recorded.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(recorded.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 10u) << recorded;
  const fs::path installer(lines[0]);
  EXPECT_EQ(installer.filename(), "installer.exe");
  EXPECT_EQ(installer.parent_path().parent_path(), fs::path(tmp()));
  EXPECT_EQ(installer.parent_path().filename().string().rfind("Pulsewright-update-", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
            InstallerArguments("/CURRENTUSER"));
  EXPECT_EQ(lines.back(), "panel-ended") << "panels end before the installer starts";
  EXPECT_EQ(ReadFile(record + ".fds"), "0 1 2\n")
      << "the installer inherits only the standard streams";

  // Progress from 0 up to the whole file, then the notice; the accepted call is never answered.
  const auto order = LinesInOrder();
  std::vector<std::string> progress;
  for (const auto& l : order) {
    if (l.rfind("[\"progress\",", 0) == 0) progress.push_back(l);
  }
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().rfind("[\"progress\",0,", 0), 0u) << progress.front();
  EXPECT_EQ(Lines().count(R"(["answer1")"), 0u);
  for (const auto& l : order) EXPECT_EQ(l.rfind("[\"answer1\"", 0), std::string::npos) << l;
  EXPECT_EQ(order.back(), R"(["installing"])");
}

TEST_F(UpdateFlow, TheProgramsOwnPageTakesTheUpdateFromItsBanner) {
  ServeRecordingInstaller();
  const std::string page = RealPageWithWatcher();
  ASSERT_FALSE(page.empty());
  WriteFile(app.path() + "/ui/index.html", page);
  fs::copy(std::string(PW_BINARY_DIR) + "/ui/vendor", app.path() + "/ui/vendor",
           fs::copy_options::recursive);
  WriteFile(panelPidFile, "0");
  // The installer's body waits until the page told of the download's start: once it is in, the
  // program starts the installer and quits at once, and a page still busy (a loaded machine)
  // would never get to tell.
  server->HoldBody(kInstallerPath, 1024);
  Process prog({exe()}, Env());
  ASSERT_TRUE(Reported(R"(["banner","Version 1.0.2 is available (you have 1.0.1)."])", 20000))
      << ReadFile(report);
  EXPECT_TRUE(Reported(R"(["clicked","Checking the update…"])")) << ReadFile(report);
  // The banner follows the download; its installing notice is posted, but the program quits
  // right after it, so the page has no time left to tell about it.
  EXPECT_TRUE(ReportedPrefix(R"(["progress",0,)")) << ReadFile(report);
  server->ReleaseBodies();
  EXPECT_EQ(prog.Wait(20000), 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, 10000));
  EXPECT_NE(ReadFile(record).find("/CURRENTUSER\n/PWRUPDATE=1\n"), std::string::npos)
      << ReadFile(record);
}

TEST_F(UpdateFlow, WithdrawnBeforeTheClickIsAnsweredAndTheProgramGoesOn) {
  ServeRecordingInstaller();
  UsePage(1500);
  Process prog({exe()}, Env());
  ASSERT_TRUE(Reported(R"(["available","1.0.2","1.0.1"])", 20000)) << ReadFile(report);
  // The withdrawal's answer waits until the second call was answered: a first update that had
  // already failed would rightly let the second call start another.
  server->Route(kManifestPath, HttpResponse(404, "Not Found", "withdrawn"));
  server->HoldBody(kManifestPath, 0);
  EXPECT_TRUE(Reported(R"(["answer2","An update is already in progress."])")) << ReadFile(report);
  server->ReleaseBodies();
  EXPECT_TRUE(Reported(
      R"(["answer1","Update failed: the update is no longer available. Try again later."])"))
      << ReadFile(report);
  EXPECT_TRUE(prog.Running());
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(UpdateFlow, ClosingDuringTheDownloadLeavesNothingAndAnswersNothing) {
  constexpr std::uint64_t kSize = 180ull << 20;
  server->RouteGenerated(kInstallerPath, kSize);
  ServeManifest(GeneratedSha256(kSize));
  UsePage(0);
  Process prog({exe()}, Env());
  ASSERT_TRUE(ReportedPrefix("[\"progress\",", 25000)) << ReadFile(report);
  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(15000), 0);
  for (const auto& l : LinesInOrder()) {
    EXPECT_NE(l.rfind("[\"answer1\"", 0), 0u) << l;
    EXPECT_NE(l, R"(["installing"])");
  }
  EXPECT_TRUE(fs::is_empty(tmp())) << "the partial installer and its folder are removed";
}

}  // namespace
}  // namespace pw::test
