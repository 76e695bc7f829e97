// bench_cli [PROGRAM [EARLIER]]: the command-line modes of the executable as a user runs them,
// beside awk on the same files, all in one run:
//   1. --validate-macro= and --scan-macro= on an empty file: wall time and peak resident size,
//      beside `awk 'END { print NR }'` on the same file;
//   2. --scan-macro= and --validate-macro= on a generated 1,000,000-event macro file beside awk
//      counting its lines.
// Every figure is the median of several runs, each a process of its own (its processor time,
// user and system, and peak resident size from wait4). PROGRAM (default: this build's
// executable) lets an older build be measured the same way; EARLIER, a second executable, is
// measured beside it on the same files, for a before-and-after in one run. Prints; fails
// nothing.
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
  double cpuMs = 0;  // user and system time, all threads
  double peakMiB = 0;
};

double Ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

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
    r.cpuMs = Ms(use.ru_utime) + Ms(use.ru_stime);
    r.peakMiB = static_cast<double>(use.ru_maxrss) / 1024.0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

Run Median(const std::vector<std::string>& argv, int runs) {
  std::vector<double> ms, cpu, peak;
  for (int i = 0; i < runs; ++i) {
    const Run r = Once(argv);
    ms.push_back(r.ms);
    cpu.push_back(r.cpuMs);
    peak.push_back(r.peakMiB);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(peak.begin(), peak.end());
  return {ms[ms.size() / 2], cpu[cpu.size() / 2], peak[peak.size() / 2]};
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
  const std::string earlier = argc > 2 ? argv[2] : "";
  const std::string awk = "/usr/bin/awk";
  const std::string dir =
      std::filesystem::temp_directory_path() / ("pw-cli-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string empty = dir + "/empty.pwrmacro";
  std::fclose(std::fopen(empty.c_str(), "wb"));

  std::printf("Empty file (median of 21 runs; wall time, processor time, peak resident size):\n");
  auto row = [](const std::string& name, const Run& r) {
    std::printf("  %-44s %8.2f ms  %8.2f ms cpu  %6.1f MiB\n", name.c_str(), r.ms, r.cpuMs,
                r.peakMiB);
  };
  row("--validate-macro=", Median({program, "--validate-macro=" + empty}, 21));
  row("--scan-macro=", Median({program, "--scan-macro=" + empty}, 21));
  if (!earlier.empty())
    row("--scan-macro= (earlier build)", Median({earlier, "--scan-macro=" + empty}, 21));
  row("awk 'END { print NR }' (reference)", Median({awk, "END { print NR }", empty}, 21));

  const std::string big = dir + "/million.pwrmacro";
  Generate(big, 1'000'000);
  std::printf("1,000,000 events (%.0f MiB; median of 5 runs, awk's taken between ours):\n",
              static_cast<double>(std::filesystem::file_size(big)) / (1 << 20));
  // Interleaved, so that a change in the machine's load falls on both sides alike.
  std::vector<double> scanMs, scanCpu, scanPeak, awkMs, awkCpu, awkPeak, earlierMs, earlierCpu,
      earlierPeak, validateMs, validateCpu, validatePeak, earlierValidateMs, earlierValidateCpu,
      earlierValidatePeak;
  for (int i = 0; i < 5; ++i) {
    const Run s = Once({program, "--scan-macro=" + big});
    scanMs.push_back(s.ms), scanCpu.push_back(s.cpuMs), scanPeak.push_back(s.peakMiB);
    const Run v = Once({program, "--validate-macro=" + big});
    validateMs.push_back(v.ms), validateCpu.push_back(v.cpuMs), validatePeak.push_back(v.peakMiB);
    if (!earlier.empty()) {
      const Run e = Once({earlier, "--validate-macro=" + big});
      earlierValidateMs.push_back(e.ms), earlierValidateCpu.push_back(e.cpuMs),
          earlierValidatePeak.push_back(e.peakMiB);
    }
    const Run a = Once({awk, "END { print NR }", big});
    awkMs.push_back(a.ms), awkCpu.push_back(a.cpuMs), awkPeak.push_back(a.peakMiB);
    if (!earlier.empty()) {
      const Run e = Once({earlier, "--scan-macro=" + big});
      earlierMs.push_back(e.ms), earlierCpu.push_back(e.cpuMs), earlierPeak.push_back(e.peakMiB);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const Run scan{median(scanMs), median(scanCpu), median(scanPeak)};
  const Run lines{median(awkMs), median(awkCpu), median(awkPeak)};
  row("--scan-macro=", scan);
  if (!earlier.empty())
    row("--scan-macro= (earlier build)",
        {median(earlierMs), median(earlierCpu), median(earlierPeak)});
  const Run validate{median(validateMs), median(validateCpu), median(validatePeak)};
  row("--validate-macro=", validate);
  if (!earlier.empty())
    row("--validate-macro= (earlier build)",
        {median(earlierValidateMs), median(earlierValidateCpu), median(earlierValidatePeak)});
  row("awk 'END { print NR }' (reference)", lines);
  std::printf("  scan / awk: %.2fx wall, %.2fx processor time\n", scan.ms / lines.ms,
              scan.cpuMs / lines.cpuMs);
  std::printf("  validate / awk: %.2fx wall, %.2fx processor time\n", validate.ms / lines.ms,
              validate.cpuMs / lines.cpuMs);
  if (!earlier.empty())
    std::printf("  earlier build / awk: %.2fx wall\n", median(earlierMs) / lines.ms);
  std::filesystem::remove_all(dir);
  return 0;
}
