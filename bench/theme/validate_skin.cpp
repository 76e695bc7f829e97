// Validation of a skin theme near the caps: all 24 pieces and a font at its 2 MiB cap, the file
// padded out to just under 12 MiB. Prints the time of one validation (file read included) and
// the peak heap it needs, and the peak resident size of the real program doing the same.
// Usage: bench_theme [rounds [program]]
// Targets: under 150 ms, peak under three times the file size.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "shell/theme_store.h"
#include "theme/theme.h"
#include "theme_doc.h"

// Heap accounting: every allocation carries its size in a 16-byte prefix.
namespace {
std::atomic<long long> heapNow{0}, heapPeak{0};
}  // namespace

void* operator new(std::size_t n) {
  auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
  if (!p) throw std::bad_alloc();
  *p = n;
  const long long now = heapNow += static_cast<long long>(n);
  long long peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {}
  return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* q) noexcept {
  if (!q) return;
  auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - 16);
  heapNow -= static_cast<long long>(*p);
  std::free(p);
}
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace {

using namespace pw::test;

std::string BuildSkin(size_t target) {
  JsonObj pieces;
  for (const auto& p : kAllPieces) pieces.Add(p.name, "");
  JsonObj skin;
  skin.Set("template", Quote("1")).Set("font", Quote(Base64(Font(pw::kThemeFontCap))));
  // Share what is left of the file among the 24 pieces.
  const size_t fixed = SkinTheme(skin.Set("pieces", "{}")).Text().size() + 24 * 40;
  const size_t perPiece = std::min<size_t>((target - fixed) / 24 / 4 * 3, pw::kThemePieceCap);
  JsonObj full;
  for (const auto& p : kAllPieces)
    full.Add(p.name, Quote(Base64(Png(p.width, p.height, perPiece))));
  skin.Set("pieces", full.Text());
  return SkinTheme(skin).Text();
}

double Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Peak resident size of the real program validating `path`, in bytes; -1 when it cannot run.
long long ProgramPeakRss(const std::string& exe, const std::string& path, std::string* line) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string arg = "--validate-theme=" + path;
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[256];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) line->append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string doc = BuildSkin(pw::kThemeFileCap - 4096);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pw-bench-skin-" + std::to_string(getpid()) + ".json"))
                               .string();
  {
    std::ofstream(path, std::ios::binary)
        .write(doc.data(), static_cast<std::streamsize>(doc.size()));
  }
  const double fileSize = static_cast<double>(doc.size());

  std::vector<double> fileMs, textMs;
  long long peakFile = 0;
  int pieces = 0;
  bool font = false;
  std::string error;
  for (int i = 0; i < rounds; ++i) {
    pw::ThemeInfo info;
    const long long base = heapNow.load();
    heapPeak = base;
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = pw::ValidateThemeFile(path, info, &error, &pieces, &font);
    fileMs.push_back(Millis(std::chrono::steady_clock::now() - t0));
    peakFile = std::max(peakFile, heapPeak.load() - base);
    if (!ok) {
      std::printf("validation failed: %s\n", error.c_str());
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    pw::ValidateThemeText(doc, info, &error, &pieces, &font);
    textMs.push_back(Millis(std::chrono::steady_clock::now() - t0));
  }
  std::sort(fileMs.begin(), fileMs.end());
  std::sort(textMs.begin(), textMs.end());

  // The program's own footprint (its libraries) is measured on a small colour theme.
  const std::string exe = argc > 2 ? argv[2] : PW_EXECUTABLE;
  const std::string smallPath = path + ".small";
  {
    const std::string small = ColourTheme().Text();
    std::ofstream(smallPath, std::ios::binary).write(small.data(), small.size());
  }
  std::string line, smallLine;
  const long long rss = ProgramPeakRss(exe, path, &line);
  const long long baseRss = ProgramPeakRss(exe, smallPath, &smallLine);
  std::filesystem::remove(path);
  std::filesystem::remove(smallPath);

  std::printf("skin theme of %.0f bytes (%.2f MiB): %d pieces, font %s\n", fileSize,
              fileSize / 1048576.0, pieces, font ? "yes" : "no");
  std::printf("  ValidateThemeFile : median %7.2f ms  max %7.2f ms over %d rounds\n",
              fileMs[fileMs.size() / 2], fileMs.back(), rounds);
  std::printf("  ValidateThemeText : median %7.2f ms  max %7.2f ms\n", textMs[textMs.size() / 2],
              textMs.back());
  std::printf("  peak heap of one file validation: %.2f MiB = %.2fx the file size\n",
              static_cast<double>(peakFile) / 1048576.0, static_cast<double>(peakFile) / fileSize);
  if (rss >= 0 && baseRss >= 0) {
    std::printf(
        "  real program: peak resident %.2f MiB, %.2f MiB on a small theme: growth %.2f "
        "MiB = %.2fx the file size; printed %s",
        static_cast<double>(rss) / 1048576.0, static_cast<double>(baseRss) / 1048576.0,
        static_cast<double>(rss - baseRss) / 1048576.0,
        static_cast<double>(rss - baseRss) / fileSize, line.c_str());
  }
  std::printf("  target: under 150 ms and peak under 3x file size -> %s\n",
              (fileMs[fileMs.size() / 2] < 150 && peakFile < 3 * fileSize) ? "met" : "NOT met");
  return 0;
}
