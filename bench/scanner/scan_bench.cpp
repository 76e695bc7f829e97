// Loads and scans generated macro files and prints time and peak memory for each size.
// Every measurement runs in a child process of its own so that its peak resident size is its
// own. The files are generated into a temporary folder at run time and removed afterwards.
// Beside the whole scan, each row prints the same events scanned by the sixteen original
// scenarios alone, measured in the same process: the difference is what the Linux desktop
// scenarios cost.
//
//   bench_scanner            all rows
//   bench_scanner --quick    the 10k and 100k rows only
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "persistence/macro_file.h"
#include "scanner/scanner.h"

namespace {

enum class Shape {
  Mixed,
  FailingStarts,
  TerminalNeverSent,
  TerminalChurn,
  InvalidLines,
  OtherHand
};

// A recording as a user makes one: pointer moves and clicks around typed words, shortcuts and
// the odd Alt+Tab, Ctrl+C/V and Win+key. Times rise by a few milliseconds per event.
void Generate(const std::string& path, long events, Shape shape) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(2);
  std::fputs(
      "Generated macro\nSETTINGS:0,0,0,5,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,119,118,0,117,"
      "0,0,0,5,1,10,120,32,32,0,0,0,121\n",
      f);
  std::mt19937 rng(12345);
  double t = 0;
  long written = 0;
  auto line = [&](int kind, int x, int y, int flags, int vk, int down, int wheel) {
    t += 0.001 + (rng() % 20) * 0.001;
    std::fprintf(f, "%d,%g,%d,%d,%d,%d,%d,%d\n", kind, t, x, y, flags, vk, down, wheel);
    ++written;
  };
  auto key = [&](int vk, int down) { line(3, 0, 0, 0, vk, down, 0); };
  if (shape == Shape::OtherHand) {
    // Left Ctrl held while Right Ctrl goes up, at the start: from the next key on the two
    // readings of the modifiers differ, and both step through the whole mixed recording.
    key(0xA2, 1), key(0xA3, 1), key(0xA3, 0), key(0x41, 1), key(0x41, 0), key(0xA2, 0);
    shape = Shape::Mixed;
  }
  while (written < events) {
    switch (shape) {
      case Shape::FailingStarts:
        // Win+R and typing over and over, never an Enter: every Win+R is a start of
        // "run-command" that cannot complete.
        key(0x5B, 1), key(0x52, 1), key(0x52, 0), key(0x5B, 0), key(0x41, 1), key(0x41, 0);
        break;
      case Shape::TerminalNeverSent:
        // Ctrl+Alt+T and typing over and over, never a key that sends the line: the terminal
        // stays open to the end, so every later key is looked at by its rule.
        key(0xA2, 1), key(0x12, 1), key(0x54, 1), key(0x54, 0), key(0x12, 0), key(0xA2, 0);
        key(0x41, 1), key(0x41, 0);
        break;
      case Shape::TerminalChurn:
        // A terminal opened, a letter typed and the window closed with Alt+F4, over and over:
        // every opening is an attempt of its own that a close abandons.
        key(0xA2, 1), key(0x12, 1), key(0x54, 1), key(0x54, 0), key(0x12, 0), key(0xA2, 0);
        key(0x41, 1), key(0x41, 0);
        key(0x12, 1), key(0x73, 1), key(0x73, 0), key(0x12, 0);
        break;
      case Shape::InvalidLines:
        std::fputs("# not an event line, skipped by the reader like any other bad line\n", f);
        ++written;
        break;
      case Shape::OtherHand:  // turned into Mixed above, after its opening keys
      case Shape::Mixed: {
        const unsigned r = rng() % 100;
        if (r < 55) {
          line(0, static_cast<int>(rng() % 1920), static_cast<int>(rng() % 1080), 0, 0, 0, 0);
        } else if (r < 62) {
          line(2, 500, 400, 2, 0, 0, 0), line(2, 500, 400, 4, 0, 0, 0);
        } else if (r < 64) {
          line(4, 0, 0, 0, 0, 0, -120);
        } else if (r < 94) {
          const int vk = 0x41 + static_cast<int>(rng() % 26);
          key(vk, 1), key(vk, 0);
        } else if (r < 97) {
          const int vk = (r == 94) ? 0x43 : (r == 95) ? 0x56 : 0x53;
          key(0xA2, 1), key(vk, 1), key(vk, 0), key(0xA2, 0);
        } else if (r < 98) {
          key(0x12, 1), key(0x09, 1), key(0x09, 0), key(0x12, 0);
        } else if (r < 99) {
          key(0x5B, 1), key(0x45, 1), key(0x45, 0), key(0x5B, 0);
        } else {
          key(0x0D, 1), key(0x0D, 0);
        }
        break;
      }
    }
  }
  std::fclose(f);
}

struct Figures {
  double loadMs, scanMs, originalMs;
  long events;
  char level[16];
};

void Measure(const char* label, const std::string& path, long lines) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures fig{};
    const auto t0 = std::chrono::steady_clock::now();
    pw::Profile profile;
    const std::string error = pw::ReadMacroFile(path, profile);
    const auto t1 = std::chrono::steady_clock::now();
    const MacroScan::ScanReport report = MacroScan::ScanMacro(profile.events);
    const std::string json = MacroScan::ReportJson(report);
    const auto t2 = std::chrono::steady_clock::now();
    // The reference: the same events under the sixteen original scenarios only.
    const MacroScan::KeySequence keys = MacroScan::BuildKeySequence(profile.events);
    const std::vector<MacroScan::Scenario>& catalogue = MacroScan::Scenarios();
    int originalMatches = 0;
    for (std::size_t i = 0; i < 16 && i < catalogue.size(); ++i) {
      originalMatches += catalogue[i].match(keys).matched ? 1 : 0;
    }
    const auto t3 = std::chrono::steady_clock::now();
    fig.originalMs = std::chrono::duration<double, std::milli>(t3 - t2).count();
    if (originalMatches < 0) _exit(5);
    fig.loadMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    fig.scanMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    fig.events = error.empty() ? static_cast<long>(profile.events.size()) : -1;
    std::snprintf(fig.level, sizeof fig.level, "%s", report.level.c_str());
    if (write(fds[1], &fig, sizeof fig) != static_cast<ssize_t>(sizeof fig)) _exit(3);
    _exit(json.empty() ? 4 : 0);
  }
  close(fds[1]);
  Figures fig{};
  const bool got = read(fds[0], &fig, sizeof fig) == static_cast<ssize_t>(sizeof fig);
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("%-34s failed\n", label);
    return;
  }
  const double sizeMb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  const double totalMs = fig.loadMs + fig.scanMs;
  std::printf("%-34s %9ld %8.1f MB %9ld %9.1f %9.1f %9.1f %9.1f %8.1f %9.1f MB  %s\n", label, lines,
              sizeMb, fig.events, fig.loadMs, fig.scanMs, fig.originalMs, totalMs,
              totalMs * 1e6 / static_cast<double>(lines), ru.ru_maxrss / 1024.0, fig.level);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  char tmpl[] = "/tmp/pw-scan-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string dir = tmpl;

  std::printf("%-34s %9s %11s %9s %9s %9s %9s %9s %8s %12s  %s\n", "file", "lines", "size",
              "events", "load ms", "scan ms", "16 only", "total ms", "ns/line", "peak RSS",
              "level");
  struct Row {
    const char* label;
    long lines;
    Shape shape;
    bool slow;
  } rows[] = {
      {"mixed 10k", 10000, Shape::Mixed, false},
      {"mixed 100k", 100000, Shape::Mixed, false},
      {"mixed 1M", 1000000, Shape::Mixed, true},
      {"Win+R starts, never Enter, 1M", 1000000, Shape::FailingStarts, true},
      {"terminal never sent, 100k", 100000, Shape::TerminalNeverSent, false},
      {"terminal never sent, 1M", 1000000, Shape::TerminalNeverSent, true},
      {"terminal never sent, 10M", 10000000, Shape::TerminalNeverSent, true},
      {"terminal opened and closed, 1M", 1000000, Shape::TerminalChurn, true},
      {"mixed 1M, both readings", 1000000, Shape::OtherHand, true},
      {"mixed 10M", 10000000, Shape::Mixed, true},
      {"invalid lines, ~340 MB", 5000000, Shape::InvalidLines, true},
  };
  for (const Row& r : rows) {
    if (quick && r.slow) continue;
    const std::string path = dir + "/macro.txt";
    Generate(path, r.lines, r.shape);
    Measure(r.label, path, r.lines);
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
