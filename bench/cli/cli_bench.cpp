// bench_cli [PROGRAM]: the command-line modes of the executable as a user runs them, beside
// awk on the same files, all in one run:
//   1. --validate-macro= and --scan-macro= on an empty file: wall time and peak resident size,
//      beside `awk 'END { print NR }'` on the same file;
//   2. --scan-macro= on a generated 1,000,000-event macro file beside awk counting its lines.
// Every figure is the median of several runs, each a process of its own (its peak resident
// size from wait4). PROGRAM (default: this build's executable) lets an older build be
// measured the same way. Prints; fails nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double ms = 0;
  double peakMiB = 0;
};

// Runs argv with its output thrown away; wall time and peak resident size.
Run Once(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Run r;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.peakMiB = static_cast<double>(use.ru_maxrss) / 1024.0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

Run Median(const std::vector<std::string>& argv, int runs) {
  std::vector<double> ms, peak;
  for (int i = 0; i < runs; ++i) {
    const Run r = Once(argv);
    ms.push_back(r.ms);
    peak.push_back(r.peakMiB);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(peak.begin(), peak.end());
  return {ms[ms.size() / 2], peak[peak.size() / 2]};
}

// A recording of moves, clicks, typing and shortcuts, as the scanner bench makes them.
void Generate(const std::string& path, long events) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(2);
  std::fputs(
      "Generated macro\nSETTINGS:0,0,0,5,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,119,118,0,117,"
      "0,0,0,5,1,10,120,32,32,0,0,0,121\n",
      f);
  std::mt19937 rng(24);
  double t = 0;
  for (long i = 0; i < events; ++i) {
    t += 0.001 + (rng() % 20) * 0.001;
    const unsigned r = rng() % 100;
    if (r < 55) {
      std::fprintf(f, "0,%g,%u,%u,0,0,0,0\n", t, static_cast<unsigned>(rng() % 1920),
                   static_cast<unsigned>(rng() % 1080));
    } else if (r < 62) {
      std::fprintf(f, "2,%g,500,400,%d,0,0,0\n", t, (i % 2) ? 4 : 2);
    } else if (r < 64) {
      std::fprintf(f, "4,%g,0,0,0,0,0,-120\n", t);
    } else {
      std::fprintf(f, "3,%g,0,0,0,%u,%ld,0\n", t, static_cast<unsigned>(0x41 + rng() % 26), i % 2);
    }
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : PW_EXECUTABLE;
  const std::string awk = "/usr/bin/awk";
  const std::string dir =
      std::filesystem::temp_directory_path() / ("pw-cli-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string empty = dir + "/empty.pwrmacro";
  std::fclose(std::fopen(empty.c_str(), "wb"));

  std::printf("Empty file (median of 21 runs; wall time, peak resident size):\n");
  auto row = [](const char* name, const Run& r) {
    std::printf("  %-40s %8.2f ms  %6.1f MiB\n", name, r.ms, r.peakMiB);
  };
  row("--validate-macro=", Median({program, "--validate-macro=" + empty}, 21));
  row("--scan-macro=", Median({program, "--scan-macro=" + empty}, 21));
  row("awk 'END { print NR }' (reference)", Median({awk, "END { print NR }", empty}, 21));

  const std::string big = dir + "/million.pwrmacro";
  Generate(big, 1'000'000);
  std::printf("1,000,000 events (%.0f MiB; median of 3 runs):\n",
              static_cast<double>(std::filesystem::file_size(big)) / (1 << 20));
  const Run scan = Median({program, "--scan-macro=" + big}, 3);
  const Run lines = Median({awk, "END { print NR }", big}, 3);
  row("--scan-macro=", scan);
  row("awk 'END { print NR }' (reference)", lines);
  std::printf("  scan / awk: %.2fx\n", scan.ms / lines.ms);
  std::filesystem::remove_all(dir);
  return 0;
}
