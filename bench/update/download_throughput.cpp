// Installer download from an HTTPS server on loopback, digest check included, the way the
// update task runs it (DownloadVerifiedInstaller with a progress callback). The server runs in
// a child process so that the figures are the downloader's own. Prints the throughput and the
// peak resident size of the downloading process for each size.
// Usage: bench_update [sizes in MiB...]   (default: 10 100)
// Targets: at least 200 MiB/s for 100 MiB; peak memory not growing with the file size.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace {

using namespace pw;

// Peak resident size since the last reset, in KiB (VmHWM).
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizesMiB;
  for (int i = 1; i < argc; ++i) sizesMiB.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizesMiB.empty()) sizesMiB = {10, 100};

  test::TestPki pki;
  if (!pki.ok) {
    std::fprintf(stderr, "could not make the test certificates\n");
    return 1;
  }
  int portPipe[2];
  int stopPipe[2];
  if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    close(stopPipe[1]);
    test::TestHttpsServer s(test::ServerMode::Https, pki);
    for (std::uint64_t mib : sizesMiB) s.RouteGenerated("/download/" + std::to_string(mib), mib << 20);
    const int port = s.port();
    (void)!write(portPipe[1], &port, sizeof port);
    char c;
    (void)!read(stopPipe[0], &c, 1);  // until the parent closes its end
    _exit(0);
  }
  close(stopPipe[0]);
  int port = 0;
  if (read(portPipe[0], &port, sizeof port) != sizeof port || port <= 0) return 1;
  test::UseLoopbackServer(port, pki.caPem);
  test::TempDir temp;
  setenv("TMPDIR", temp.path().c_str(), 1);

  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("%-10s %12s %12s %14s %10s\n", "size", "seconds", "MiB/s", "peak RSS KiB", "reports");
  int status = 0;
  for (std::uint64_t mib : sizesMiB) {
    const std::uint64_t size = mib << 20;
    const UpdateManifestInfo info{build::kTier, "1.0.2",
                                  "https://" + std::string(build::kWebHost) + "/download/" +
                                      std::to_string(mib),
                                  test::GeneratedSha256(size), ""};
    std::uint64_t reports = 0;
    ResetPeakRss();
    const long before = PeakRssKiB();
    const auto t0 = std::chrono::steady_clock::now();
    std::string path;
    const std::string message = DownloadVerifiedInstaller(
        info, [&](std::uint64_t, std::uint64_t) { return ++reports, true; }, path);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = PeakRssKiB();
    if (!message.empty()) {
      std::printf("%llu MiB: %s\n", static_cast<unsigned long long>(mib), message.c_str());
      status = 1;
      continue;
    }
    std::printf("%-10s %12.3f %12.1f %14ld %10llu   (peak before: %ld KiB)\n",
                (std::to_string(mib) + " MiB").c_str(), seconds,
                static_cast<double>(mib) / seconds, peak,
                static_cast<unsigned long long>(reports), before);
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  close(stopPipe[1]);
  waitpid(server, nullptr, 0);
  return status;
}
