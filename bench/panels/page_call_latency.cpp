// A panel page function as the page sees it, on a real X server with the real program: the
// time from the page's call to its reply, which covers the argument cleaning, the connection,
// both peer checks and the write (the main process sets the flag some 50 us after the write;
// bench_panels_channel prints that part). Once with the main program serving, once without.
// The page's clock is coarsened to whole milliseconds, so the median and p99 are whole numbers;
// the mean comes from the total time of all calls.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace pw::test;

constexpr char kPage[] = R"(<!doctype html><html><body><main id="dashboard">
<section class="panel" id="p1"><div class="panel-header">Bench</div></section></main><script>
window.resizeHostWindow = function () {
  if (typeof window.beginWindowDrag !== 'function') return;
  var times = [], n = 0, N = 500, start = performance.now();
  (function next() {
    var t0 = performance.now();
    reassignKey('unlock').then(function () {
      times.push(performance.now() - t0);
      if (++n < N) { next(); return; }
      var mean = (performance.now() - start) / N;
      times.sort(function (a, b) { return a - b; });
      __testReport('mean ' + mean.toFixed(3) + ' median ' + times[N >> 1].toFixed(3) + ' p99 ' + times[Math.floor(N * 0.99)].toFixed(3) +
                   ' max ' + times[N - 1].toFixed(3));
    });
  })();
};
if (typeof window.beginWindowDrag !== 'function') __testReport('main up');
</script></body></html>)";

std::string LastLine(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

}  // namespace

int main() {
  Xvfb xvfb;
  if (!xvfb.ok()) return 1;
  TempDir app, data, runtime;
  const std::string exe = app.path() + "/pulsewright";
  CopyProgram(PW_EXECUTABLE, exe);
  fs::create_directories(app.path() + "/ui");
  WriteFile(app.path() + "/ui/index.html", kPage);
  auto env = [&](const std::string& report) {
    return std::vector<std::string>{
        "DISPLAY=" + xvfb.display(),
        "LOCALAPPDATA=" + data.path(),
        "XDG_RUNTIME_DIR=" + runtime.path(),
        "XDG_CONFIG_HOME=" + data.path() + "/config",
        "PULSEWRIGHT_TEST_REPORT=" + report,
        "NO_AT_BRIDGE=1",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime.path() + "/no-bus"};
  };
  auto runPanel = [&](const char* what) {
    const std::string report = app.path() + "/panel-" + std::to_string(getpid()) + what;
    Process panel({exe, "--child", "Bench|p1|600|300|pulsewright"}, env(report));
    if (!WaitFor([&] { return LastLine(report).find("median") != std::string::npos; }, 60000)) {
      std::printf("%-34s no result\n", what);
      return;
    }
    std::string line = LastLine(report);
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    line.erase(std::remove(line.begin(), line.end(), '['), line.end());
    line.erase(std::remove(line.begin(), line.end(), ']'), line.end());
    std::printf("%-34s %s (ms, 500 calls)\n", what, line.c_str());
  };

  std::printf("panel page function reassignKey('unlock'), call to reply in the panel's page\n");
  {
    const std::string mainReport = app.path() + "/main.report";
    Process main({exe}, env(mainReport));
    if (!WaitFor(
            [&] {
              return LastLine(mainReport).find("main up") != std::string::npos &&
                     fs::exists(runtime.path() + "/Pulsewright/PulsewrightIPC");
            },
            60000)) {
      std::printf("main program did not come up\n");
      return 1;
    }
    runPanel("with the main program serving");
  }
  runPanel("without a main program");
  return 0;
}
