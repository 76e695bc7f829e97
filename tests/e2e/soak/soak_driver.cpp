// pw_soak_driver PID SESSION SECONDS: keeps the running program PID (on $DISPLAY) busy for
// SECONDS and reports its resources at the start and at the end.
//
// With the hotkeys a user would press, as the user's own key presses (Xvfb device events):
// the auto-clicker and the key spammer run the whole time (at the intervals of the session the
// script prepared), and record/play cycles follow one another: a few seconds of recorded moves
// and key taps, then their playback. The autosave runs as it always does; a copy of SESSION is
// loaded every few seconds. The page polls the status by itself while it is shown.
//
// To tell apart what costs what, PW_SOAK_NO_TOOLS leaves the clicker and spammer off and
// PW_SOAK_NO_CYCLES leaves out the record/play cycles (PW_SOAK_NO_CLICKER, PW_SOAK_NO_SPAMMER:
// one of the two tools).
//
// The web view's own processes (page and network, children of the program) are reported beside it,
// for information: their memory is the page's and is not judged here.
//
// Exit status 0 when every session copy loaded, the program is still alive, its thread count
// (less the script engine's collector threads) and file descriptor count did not grow (the
// lowest count of the last seconds is not above the highest of the first) and its resident
// memory grew less than 5%.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "persistence/session.h"
#include "x11_harness.h"

// After the program's headers: Xlib's macros (None, ...) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Figures {
  long rssKb = 0;
  long helperRssKb = 0;  // the web view's own processes (page, network), children of the program
  long threads = 0;
  long gcThreads = 0;  // of those, the script engine's collector threads (see CollectorThreads)
  long fds = 0;
  long long cpuTicks = 0;  // user + system
  Clock::time_point at;
};

long RssKb(const std::string& proc) {
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Resident memory of the program's child processes, together.
long ChildrenRssKb(int pid) {
  long total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == pid) total += RssKb(it->path().string());
  }
  return total;
}

// The script engine in the program's own process (it runs the page's message replies) starts
// its garbage collector's threads when a collection begins and lets them end after a while
// idle, so they come and go for minutes at a time. They are counted apart; a leak of threads of
// our own, or of anything else, shows in the rest.
long CollectorThreads(const std::string& proc) {
  long n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(proc + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Thread names are cut to 15 bytes: "HeapHelper", "...Collector Thread".
    if (name == "HeapHelper" || name.find("ollector Thread") != std::string::npos) ++n;
  }
  return n;
}

Figures Sample(int pid) {
  Figures f;
  f.at = Clock::now();
  f.helperRssKb = ChildrenRssKb(pid);
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atol(line.c_str() + 8);
  }
  f.gcThreads = CollectorThreads(proc);
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++f.fds;
  }
  std::ifstream stat(proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // Fields after the command name (which may hold blanks) start behind the last ')'.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) f.cpuTicks += std::atoll(field.c_str());
  }
  return f;
}

// Five samples a second apart: a count is judged by its range over a few seconds, not by one
// reading. `threads` leaves the collector's threads out; `allThreads` counts them in.
struct Range {
  long low = 0, high = 0;
  void Add(long v) { low = std::min(low, v), high = std::max(high, v); }
};
Figures SampleSpread(int pid, Range& threads, Range& allThreads, Range& fds) {
  Figures f = Sample(pid);
  threads = {f.threads - f.gcThreads, f.threads - f.gcThreads};
  allThreads = {f.threads, f.threads};
  fds = {f.fds, f.fds};
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Figures g = Sample(pid);
    threads.Add(g.threads - g.gcThreads);
    allThreads.Add(g.threads);
    fds.Add(g.fds);
    f.rssKb = g.rssKb;
    f.helperRssKb = g.helperRssKb;
    f.cpuTicks = g.cpuTicks;
    f.at = g.at;
  }
  return f;
}

double CpuPercent(const Figures& a, const Figures& b) {
  const double seconds = std::chrono::duration<double>(b.at - a.at).count();
  return seconds > 0 ? 100.0 * (b.cpuTicks - a.cpuTicks) / sysconf(_SC_CLK_TCK) / seconds : 0;
}

bool Alive(int pid) { return kill(pid, 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pw_soak_driver PID SESSION SECONDS\n");
    return 2;
  }
  const int pid = std::atoi(argv[1]);
  const std::string session = argv[2];
  const auto duration = std::chrono::seconds(std::atol(argv[3]));

  pw::test::PhysicalInput hands;
  pw::test::RawListener raw;
  if (!hands.ok()) {
    std::fprintf(stderr, "soak: no Xvfb keyboard and mouse on $DISPLAY\n");
    return 2;
  }
  const unsigned f6 = hands.Keycode(XK_F6), f7 = hands.Keycode(XK_F7);
  const unsigned f8 = hands.Keycode(XK_F8), f9 = hands.Keycode(XK_F9);
  const unsigned shift = hands.Keycode(XK_Shift_L);
  const unsigned letters[] = {hands.Keycode(XK_a), hands.Keycode(XK_s), hands.Keycode(XK_d)};
  auto tap = [&](unsigned key) {
    hands.Tap(key);
    hands.Sync();
  };
  // Injected clicks and key presses seen in one second, as the program's own output rate.
  auto rates = [&] {
    raw.Clear();
    std::this_thread::sleep_for(1s);
    return std::make_pair(raw.Count(XI_RawButtonPress, 1, true),
                          raw.Count(XI_RawKeyPress, static_cast<int>(shift), true));
  };

  hands.MoveTo(700, 600);
  hands.Sync();
  // The user works in another program: the keyboard focus leaves the program's window (without
  // a window manager it keeps the focus it took at start), so the spammed keys go elsewhere.
  // PW_SOAK_KEEP_FOCUS leaves it there.
  if (!std::getenv("PW_SOAK_KEEP_FOCUS")) {
    if (Display* d = XOpenDisplay(nullptr)) {
      XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
      XCloseDisplay(d);
    }
  }
  const bool tools = !std::getenv("PW_SOAK_NO_TOOLS");
  const bool cycling = !std::getenv("PW_SOAK_NO_CYCLES");
  const bool clicker = tools && !std::getenv("PW_SOAK_NO_CLICKER");
  const bool spammer = tools && !std::getenv("PW_SOAK_NO_SPAMMER");
  if (clicker) tap(f6);  // auto-clicker on
  if (spammer) tap(f9);  // key spammer on
  // Let start-up caches (fonts, the page, the first autosaves) settle before the first figures.
  const auto warmUp =
      std::min<std::chrono::seconds>(60s, std::max<std::chrono::seconds>(10s, duration / 20));
  std::this_thread::sleep_for(warmUp);
  Range startThreads, startAllThreads, startFds;
  const Figures start = SampleSpread(pid, startThreads, startAllThreads, startFds);
  const auto [clicksAtStart, keysAtStart] = rates();

  std::mt19937 random(12345);
  long cycles = 0, loaded = 0, unloadable = 0;
  auto lastCheck = Clock::now();
  auto checkSession = [&] {
    const std::string copy = session + ".soak-copy";
    std::error_code ec;
    std::filesystem::copy_file(session, copy, std::filesystem::copy_options::overwrite_existing,
                               ec);
    pw::EngineState s;
    if (!ec && pw::LoadSessionFrom(s, copy)) {
      ++loaded;
    } else {
      ++unloadable;
      std::fprintf(stderr, "soak: session copy %ld did not load\n", loaded + unloadable);
    }
    std::filesystem::remove(copy, ec);
    lastCheck = Clock::now();
  };

  const auto end = start.at + duration;
  while (Clock::now() < end && Alive(pid)) {
    if (!cycling) {
      std::this_thread::sleep_for(5s);
      raw.Clear();
      if (Clock::now() - lastCheck > 6s) checkSession();
      continue;
    }
    ++cycles;
    tap(f8);  // record
    const auto recordUntil = Clock::now() + 2s;
    while (Clock::now() < recordUntil) {
      hands.MoveBy(static_cast<int>(random() % 41) - 20, static_cast<int>(random() % 41) - 20);
      if (random() % 4 == 0) hands.Tap(letters[random() % 3]);
      hands.Sync();
      std::this_thread::sleep_for(20ms);
    }
    tap(f8);  // stop recording
    std::this_thread::sleep_for(200ms);
    tap(f7);  // play the recording; it ends by itself after about two seconds
    std::this_thread::sleep_for(2500ms);
    hands.MoveTo(700, 600);
    hands.Sync();
    raw.Clear();  // the listener only needs the last second's events
    if (Clock::now() - lastCheck > 6s) checkSession();
  }
  const bool alive = Alive(pid);
  const auto [clicksAtEnd, keysAtEnd] =
      alive ? rates() : std::make_pair<std::size_t, std::size_t>(0, 0);
  Range endThreads, endAllThreads, endFds;
  const Figures last = alive ? SampleSpread(pid, endThreads, endAllThreads, endFds) : Figures{};
  if (alive) checkSession();
  if (clicker) tap(f6);
  if (spammer) tap(f9);

  const double growth = start.rssKb ? 100.0 * (last.rssKb - start.rssKb) / start.rssKb : 0;
  std::printf("soak: %.0f s after a %ld s warm-up, %ld record/play cycles\n",
              std::chrono::duration<double>(last.at - start.at).count(),
              static_cast<long>(warmUp.count()), cycles);
  std::printf("soak:            start      end\n");
  std::printf("soak: RSS kB  %9ld %9ld  (%+.2f%%)\n", start.rssKb, last.rssKb, growth);
  const double helperGrowth =
      start.helperRssKb ? 100.0 * (last.helperRssKb - start.helperRssKb) / start.helperRssKb : 0;
  std::printf("soak: web view processes RSS kB %9ld %9ld  (%+.2f%%; for information)\n",
              start.helperRssKb, last.helperRssKb, helperGrowth);
  std::printf(
      "soak: threads %5ld-%-3ld %5ld-%-3ld (lowest-highest over 5 s; without the "
      "script engine's collector threads)\n",
      startThreads.low, startThreads.high, endThreads.low, endThreads.high);
  std::printf("soak: all threads %ld-%-3ld %5ld-%-3ld\n", startAllThreads.low, startAllThreads.high,
              endAllThreads.low, endAllThreads.high);
  std::printf("soak: fds     %5ld-%-3ld %5ld-%-3ld\n", startFds.low, startFds.high, endFds.low,
              endFds.high);
  std::printf("soak: clicks/s %8zu %9zu\n", clicksAtStart, clicksAtEnd);
  std::printf("soak: keys/s  %9zu %9zu\n", keysAtStart, keysAtEnd);
  std::printf("soak: CPU over the run %.1f%% of one core\n", CpuPercent(start, last));
  std::printf("soak: session copies loaded %ld, unloadable %ld\n", loaded, unloadable);
  const bool ok = alive && unloadable == 0 && loaded > 0 && growth < 5.0 &&
                  endThreads.low <= startThreads.high && endFds.low <= startFds.high;
  std::printf("soak: %s\n", ok ? "OK" : (alive ? "FAILED" : "FAILED: the program died"));
  return ok ? 0 : 1;
}
