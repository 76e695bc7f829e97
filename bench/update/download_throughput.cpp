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
#include "platform/crypto.h"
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
    for (std::uint64_t mib : sizesMiB)
      s.RouteGenerated("/download/" + std::to_string(mib), mib << 20);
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
    const UpdateManifestInfo info{
        build::kTier, "1.0.2",
        "https://" + std::string(build::kWebHost) + "/download/" + std::to_string(mib),
        test::GeneratedSha256(size), ""};
    std::uint64_t reports = 0;
    ResetPeakRss();
    const auto t0 = std::chrono::steady_clock::now();
    std::string path;
    const std::string message = DownloadVerifiedInstaller(
        info, [&](std::uint64_t, std::uint64_t) { return ++reports, true; }, path);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = PeakRssKiB();
    if (!message.empty()) {
      std::printf("%llu MiB: %s\n", static_cast<unsigned long long>(mib), message.c_str());
      status = 1;
      continue;
    }
    std::printf("%-10s %12.3f %12.1f %14ld %10llu\n", (std::to_string(mib) + " MiB").c_str(), secs,
                static_cast<double>(mib) / secs, peak, static_cast<unsigned long long>(reports));
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }

  // What bounds the figure above, measured in the same run: the transfer alone, a second pass
  // over the file for the digest (what hashing after the download would add), and SHA-256 of
  // one core over data in memory.
  const std::uint64_t mib = sizesMiB.back();
  const std::uint64_t size = mib << 20;
  const std::string url =
      "https://" + std::string(build::kWebHost) + "/download/" + std::to_string(mib);
  const std::string file = temp.path() + "/plain";
  auto seconds = [](auto t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto t0 = std::chrono::steady_clock::now();
  const bool got = DownloadToFile(url, file, nullptr);
  const double transfer = seconds(t0);
  const std::string expected = test::GeneratedSha256(size);
  t0 = std::chrono::steady_clock::now();
  const bool hashed = FileSha256Hex(file) == expected;
  const double pass = seconds(t0);
  std::remove(file.c_str());
  auto hash = platform::NewSha256Stream();
  const std::string block(1 << 16, 'x');
  t0 = std::chrono::steady_clock::now();
  for (std::uint64_t done = 0; done < size; done += block.size())
    hash->Update(block.data(), block.size());
  hash->Finish();
  const double memory = seconds(t0);
  if (!got || !hashed) status = 1;
  std::printf("\n%llu MiB, parts on their own:\n", static_cast<unsigned long long>(mib));
  std::printf("  transfer to file, no digest   %8.3f s %9.1f MiB/s\n", transfer, mib / transfer);
  std::printf("  digest pass over the file     %8.3f s %9.1f MiB/s\n", pass, mib / pass);
  std::printf("  SHA-256 in memory (one core)  %8.3f s %9.1f MiB/s\n", memory, mib / memory);
  std::printf("  transfer then a digest pass   %8.3f s %9.1f MiB/s (hashing after the download)\n",
              transfer + pass, mib / (transfer + pass));

  close(stopPipe[1]);
  waitpid(server, nullptr, 0);
  return status;
}
