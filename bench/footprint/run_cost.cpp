// bench_run_cost [ROUNDS] [BEFORE]: what a running tool costs, the whole program with its page
// open on its own Xvfb, beside a bare XTest loop on absolute deadlines doing the same work.
//
//   clicker: 1000 clicks at 1 ms, started with the F6 hotkey from the Xvfb keyboard;
//   player:  100,000 pointer moves in 20 s (one every 0.2 ms), started with F7;
//   editor:  the macro editor over a 100,000-event recording, driven by editor_page.js in the
//            page: open, select, undo and jump to the end until the frame after each result
//            (as the page times them), and the web process's CPU per wheel step (30 notches
//            from the Xvfb mouse over the list, less the CPU of the same time left alone).
//            No bare loop: the goal is a frame.
//
// Each round runs every subject once, interleaved (the program, BEFORE when given, an older
// build measured the same way, and the bare loop), so that the load of a shared machine falls
// on each alike; the figures are the medians over the rounds, and the ratios to the bare loop
// are taken within each round. CPU is read from every thread's schedstat (nanoseconds) of the
// program's process tree (the program and the web view's processes), of the bare loop's
// process, and of the X server apart. Timing is read at a raw-event listener: rate, interval
// percentiles of the clicks (press to press) and the error of every event gap of the playback
// (|observed gap - scheduled gap|). Prints; fails nothing.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "persistence/session.h"
#include "x11_harness.h"
#include "xvfb.h"

// Last: Xlib's macros clash with the rest.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace pw;
using namespace pw::test;

namespace {

constexpr int kClicks = 1000;
constexpr int kPlayEvents = 100000;
constexpr double kPlaySeconds = 20.0;
// Where the clicks and the moves land: a corner of the screen that the program's window
// leaves free, so that neither the page nor the listener's own window sees them.
constexpr int kCornerX = 1800, kCornerY = 1000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// CPU nanoseconds of every thread of a process, by thread name, summed.
struct ProcCpu {
  std::string name;
  int ppid = 0;
  std::map<std::string, double> byThread;  // thread name -> ns
  double Total() const {
    double t = 0;
    for (const auto& [n, ns] : byThread) t += ns;
    return t;
  }
};

ProcCpu ReadProc(int pid) {
  ProcCpu p;
  const std::string dir = "/proc/" + std::to_string(pid);
  p.name = FirstLine(dir + "/comm");
  const std::string stat = FirstLine(dir + "/stat");
  if (auto close = stat.rfind(')'); close != std::string::npos) {
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    rest >> state >> p.ppid;
  }
  if (DIR* d = opendir((dir + "/task").c_str())) {
    while (dirent* e = readdir(d)) {
      const int tid = std::atoi(e->d_name);
      if (tid <= 0) continue;
      const std::string t = dir + "/task/" + std::to_string(tid);
      std::istringstream in(FirstLine(t + "/schedstat"));
      double ns = 0;
      in >> ns;
      p.byThread[FirstLine(t + "/comm")] += ns;
    }
    closedir(d);
  }
  return p;
}

std::map<int, ProcCpu> Tree(int root) {
  std::map<int, int> parents;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string stat = FirstLine("/proc/" + std::to_string(pid) + "/stat");
      if (auto close = stat.rfind(')'); close != std::string::npos) {
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        parents[pid] = ppid;
      }
    }
    closedir(d);
  }
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parents) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  std::map<int, ProcCpu> out;
  for (int pid : tree) out[pid] = ReadProc(pid);
  return out;
}

// The Xvfb serving `display`.
int ServerPid(const std::string& display) {
  int found = -1;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0 || FirstLine("/proc/" + std::to_string(pid) + "/comm") != "Xvfb") continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
      std::string arg;
      while (std::getline(in, arg, '\0')) {
        if (arg == display) found = pid;
      }
    }
    closedir(d);
  }
  return found;
}

double ServerNs(int pid) { return pid > 0 ? ReadProc(pid).Total() : 0; }

// The CPU a process tree spent between two snapshots: in all, by process, by thread.
struct Spent {
  double totalMs = 0;
  std::map<std::string, double> byProcessMs;
  std::map<std::string, double> byThreadMs;  // "thread@process"
};

Spent Between(const std::map<int, ProcCpu>& a, const std::map<int, ProcCpu>& b) {
  Spent s;
  for (const auto& [pid, p] : b) {
    auto before = a.find(pid);
    for (const auto& [thread, ns] : p.byThread) {
      double was = 0;
      if (before != a.end()) {
        if (auto it = before->second.byThread.find(thread); it != before->second.byThread.end()) {
          was = it->second;
        }
      }
      const double ms = (ns - was) / 1e6;
      s.totalMs += ms;
      s.byProcessMs[p.name] += ms;
      s.byThreadMs[thread + "@" + p.name] += ms;
    }
  }
  return s;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// One subject's run of one row.
struct Run {
  bool ok = false;
  double clientMs = 0, serverMs = 0;
  double rate = 0;                  // clicks or events per second, as observed
  std::vector<double> intervalsMs;  // click intervals, or playback gap errors
  std::size_t seen = 0;
  Spent detail;
};

std::vector<std::int64_t> ClickPresses(RawListener& raw) {
  std::vector<std::int64_t> at;
  for (const auto& e : raw.Events()) {
    if (e.injected && e.detail == 1 && e.evtype == XI_RawButtonPress) at.push_back(e.at);
  }
  return at;
}

std::vector<std::int64_t> Moves(RawListener& raw) {
  std::vector<std::int64_t> at;
  for (const auto& e : raw.Events()) {
    if (e.injected && e.evtype == XI_RawMotion) at.push_back(e.at);
  }
  return at;
}

void ClickFigures(Run& r, const std::vector<std::int64_t>& presses) {
  r.seen = presses.size();
  for (std::size_t i = 1; i < presses.size(); ++i) {
    r.intervalsMs.push_back(static_cast<double>(presses[i] - presses[i - 1]) / 1e6);
  }
  if (presses.size() > 1) {
    r.rate = static_cast<double>(presses.size() - 1) * 1e9 /
             static_cast<double>(presses.back() - presses.front());
  }
}

void PlayFigures(Run& r, const std::vector<std::int64_t>& moves) {
  r.seen = moves.size();
  const double gapNs = kPlaySeconds * 1e9 / kPlayEvents;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    r.intervalsMs.push_back(std::fabs(static_cast<double>(moves[i] - moves[i - 1]) - gapNs) / 1e6);
  }
  if (moves.size() > 1) {
    r.rate = static_cast<double>(moves.size() - 1) * 1e9 /
             static_cast<double>(moves.back() - moves.front());
  }
}

// Waits until `count()` reaches `want` (or stops growing for a second), then until it has
// stayed the same for 200 ms.
template <typename Count>
void WaitForEnd(Count count, std::size_t want, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t last = 0;
  auto lastChange = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    const std::size_t n = count();
    const auto now = std::chrono::steady_clock::now();
    if (n != last) {
      last = n;
      lastChange = now;
    }
    const auto still = now - lastChange;
    if (n >= want && still > std::chrono::milliseconds(200)) return;
    if (n > 0 && still > std::chrono::seconds(2)) return;
    SleepMs(20);
  }
}

struct Subject {
  std::string label;
  std::string exe;  // empty: the bare loop
};

enum class Row { Clicker, Player, Editor };

// The web view's process of the program's tree.
int WebProcess(const std::map<int, ProcCpu>& tree) {
  for (const auto& [pid, p] : tree) {
    if (p.name.rfind("WebKitWebProces", 0) == 0) return pid;
  }
  return -1;
}

// The figure after "time NAME " in the page's report, or -1.
double ReportedMs(const std::string& report, const std::string& name) {
  const std::string key = "time " + name + " ";
  const auto at = report.find(key);
  return at == std::string::npos ? -1 : std::atof(report.c_str() + at + key.size());
}

// The wheel steps of the editor row, as editor_page.js expects them.
constexpr int kWheelSteps = 30, kWheelStepMs = 200;

// The editor row: the times the page reports, and the CPU per wheel step in `clientMs`.
struct EditorRun {
  bool ok = false;
  double openMs = -1, selectMs = -1, undoMs = -1, endMs = -1, wheelCpuMs = -1;
};

EditorRun RunEditor(const std::string& exe, const std::string& display) {
  EditorRun r;
  TempDir data, runtime;
  fs::create_directories(data.path() + "/Pulsewright");
  {
    EngineState s;
    Profile p{kDefaultProfileName, "", {}};
    p.events.reserve(kPlayEvents);
    for (int i = 0; i < kPlayEvents; ++i) {
      // Every kind in turn, every 100th after a pause of 3 s, the rest 10 ms apart.
      UnifiedEvent e;
      e.kind = static_cast<EventKind>(i % 5);
      e.time = i * 0.01 + (i / 100) * 3.0;
      e.x = (i * 37) % 1920;
      e.y = (i * 91) % 1080;
      e.mouseFlags = e.kind == EventKind::MouseButton ? 2 : 0;
      e.vk = e.kind == EventKind::Key ? 65 + i % 26 : 0;
      e.down = e.kind == EventKind::Key ? static_cast<std::uint8_t>(i & 1) : 0;
      e.wheelDelta = e.kind == EventKind::Wheel ? -120 : 0;
      p.events.push_back(e);
    }
    s.profiles.push_back(p);
    SessionStore store;
    store.path = data.path() + "/Pulsewright/session.dat";
    if (SaveSessionTo(s, store) != SaveResult::Written) return r;
  }
  const std::string report = data.path() + "/report.txt";
  std::vector<std::string> env = IsolatedProgramEnv(display, data.path(), runtime.path());
  env.push_back("PULSEWRIGHT_TEST_REPORT=" + report);
  env.push_back(std::string("PULSEWRIGHT_TEST_PAGE_SCRIPT=") + PW_SOURCE_DIR +
                "/bench/footprint/editor_page.js");
  Process prog({exe}, env);
  auto seen = [&](const char* mark) { return ReadFile(report).find(mark) != std::string::npos; };
  auto webNs = [&] {
    const auto tree = Tree(prog.pid());
    const int web = WebProcess(tree);
    return web > 0 ? tree.at(web).Total() : 0.0;
  };
  if (!WaitFor([&] { return seen("mark ready"); }, 60000)) return r;
  int listX = 0, listY = 0;
  {
    const std::string text = ReadFile(report);
    if (const auto at = text.find("list "); at != std::string::npos) {
      std::sscanf(text.c_str() + at + 5, "%d %d", &listX, &listY);
    }
  }
  PhysicalInput hands;
  hands.MoveTo(listX, listY);
  hands.Sync();
  const double a = webNs();
  SleepMs(kWheelSteps * kWheelStepMs);
  const double b = webNs();
  // The Xvfb mouse has three buttons: the notches come from the XTest pointer.
  Display* d = XOpenDisplay(display.c_str());
  for (int i = 0; d && i < kWheelSteps; ++i) {
    XTestFakeButtonEvent(d, 5, True, CurrentTime);  // one notch down
    XTestFakeButtonEvent(d, 5, False, CurrentTime);
    XSync(d, False);
    SleepMs(kWheelStepMs);
  }
  if (d) XCloseDisplay(d);
  const double c = webNs();
  if (!WaitFor([&] { return seen("done"); }, 30000)) return r;
  const std::string text = ReadFile(report);
  r.openMs = ReportedMs(text, "open");
  r.selectMs = ReportedMs(text, "select");
  r.undoMs = ReportedMs(text, "undo");
  r.endMs = ReportedMs(text, "end");
  r.wheelCpuMs = ((c - b) - (b - a)) / 1e6 / kWheelSteps;
  r.ok = true;
  prog.Signal(SIGTERM);
  prog.Wait(15000);
  return r;
}

void ReportEditor(const std::vector<Subject>& subjects,
                  const std::vector<std::vector<EditorRun>>& runs) {
  std::printf(
      "\nEditor, 100,000 events, median of %zu interleaved rounds (ms; goals: a wheel step "
      "under 16, the rest under 100):\n",
      runs.empty() ? 0 : runs[0].size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::vector<double> open, select, undo, end, wheel;
    for (const EditorRun& r : runs[i]) {
      if (!r.ok) continue;
      open.push_back(r.openMs);
      select.push_back(r.selectMs);
      undo.push_back(r.undoMs);
      end.push_back(r.endMs);
      wheel.push_back(r.wheelCpuMs);
    }
    if (open.empty()) {
      std::printf("  %-16s did not run\n", subjects[i].label.c_str());
      continue;
    }
    std::printf(
        "  %-16s wheel step %6.1f ms of web process CPU; open %6.1f, select %6.1f, undo %6.1f, "
        "jump to end %6.1f\n",
        subjects[i].label.c_str(), Median(wheel), Median(open), Median(select), Median(undo),
        Median(end));
  }
}

// The program with its page open, the row's tool started by its hotkey.
Run RunProgram(const std::string& exe, const std::string& display, Row row) {
  Run r;
  TempDir data, runtime;
  fs::create_directories(data.path() + "/Pulsewright");
  {
    EngineState s;
    s.autoMillis = 1;
    s.autoRepeatMode = 0;  // a count of clicks
    s.autoRepeatTimes = kClicks;
    Profile p{kDefaultProfileName, "", {}};
    if (row == Row::Player) {
      p.events.reserve(kPlayEvents);
      for (int i = 0; i < kPlayEvents; ++i) {
        UnifiedEvent e;
        e.kind = EventKind::MouseMove;
        e.time = kPlaySeconds * (i + 1) / kPlayEvents;
        e.x = kCornerX + (i % 2);
        e.y = kCornerY;
        p.events.push_back(e);
      }
    }
    s.profiles.push_back(p);
    SessionStore store;
    store.path = data.path() + "/Pulsewright/session.dat";
    if (SaveSessionTo(s, store) != SaveResult::Written) return r;
  }
  PhysicalInput hands;
  hands.MoveTo(kCornerX, kCornerY);
  hands.Sync();
  Process prog({exe}, IsolatedProgramEnv(display, data.path(), runtime.path()));
  if (!WaitFor([&] { return fs::exists(data.path() + "/Pulsewright/status.txt"); }, 30000)) {
    return r;
  }
  SleepMs(4000);  // start-up work is not the tool's
  if (!prog.Running()) return r;
  const int server = ServerPid(display);
  RawListener raw;
  SleepMs(200);
  const auto a = Tree(prog.pid());
  const double sa = ServerNs(server);
  hands.Tap(hands.Keycode(row == Row::Clicker ? XK_F6 : XK_F7));
  hands.Sync();
  if (row == Row::Clicker) {
    WaitForEnd([&] { return ClickPresses(raw).size(); }, kClicks, 20000);
  } else {
    WaitForEnd([&] { return Moves(raw).size(); }, kPlayEvents,
               static_cast<int>(kPlaySeconds * 1000) + 20000);
  }
  const auto b = Tree(prog.pid());
  const double sb = ServerNs(server);
  r.detail = Between(a, b);
  r.clientMs = r.detail.totalMs;
  r.serverMs = (sb - sa) / 1e6;
  if (row == Row::Clicker) {
    ClickFigures(r, ClickPresses(raw));
  } else {
    PlayFigures(r, Moves(raw));
  }
  r.ok = true;
  prog.Signal(SIGTERM);
  prog.Wait(15000);
  return r;
}

// The bare loop in a child process of its own: its CPU comes from wait4.
Run RunBare(const std::string& display, Row row) {
  Run r;
  PhysicalInput hands;
  hands.MoveTo(kCornerX, kCornerY);
  hands.Sync();
  const int server = ServerPid(display);
  RawListener raw;
  SleepMs(200);
  const double sa = ServerNs(server);
  const pid_t child = fork();
  if (child == 0) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) _exit(1);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long step =
        row == Row::Clicker ? 1'000'000L : static_cast<long>(kPlaySeconds * 1e9 / kPlayEvents);
    const int count = row == Row::Clicker ? kClicks : kPlayEvents;
    for (int i = 0; i < count; ++i) {
      next.tv_nsec += step;
      if (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      if (row == Row::Clicker) {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
      } else {
        XTestFakeMotionEvent(d, -1, kCornerX + ((i + 1) % 2), kCornerY, CurrentTime);
      }
      XFlush(d);
    }
    XSync(d, False);
    XCloseDisplay(d);
    _exit(0);
  }
  int status = 0;
  rusage use{};
  wait4(child, &status, 0, &use);
  if (row == Row::Clicker) {
    WaitForEnd([&] { return ClickPresses(raw).size(); }, kClicks, 5000);
  } else {
    WaitForEnd([&] { return Moves(raw).size(); }, kPlayEvents, 5000);
  }
  const double sb = ServerNs(server);
  r.clientMs = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
  r.serverMs = (sb - sa) / 1e6;
  if (row == Row::Clicker) {
    ClickFigures(r, ClickPresses(raw));
  } else {
    PlayFigures(r, Moves(raw));
  }
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

std::string Top(const std::map<std::string, double>& ms, std::size_t n) {
  std::vector<std::pair<double, std::string>> v;
  for (const auto& [k, x] : ms) v.push_back({x, k});
  std::sort(v.rbegin(), v.rend());
  std::string out;
  for (std::size_t i = 0; i < v.size() && i < n; ++i) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s%s %.1f", out.empty() ? "" : ", ", v[i].second.c_str(),
                  v[i].first);
    out += buf;
  }
  return out;
}

void Report(Row row, const std::vector<Subject>& subjects,
            const std::vector<std::vector<Run>>& runs) {
  const bool clicker = row == Row::Clicker;
  std::printf("\n%s, median of %zu interleaved rounds:\n",
              clicker ? "Clicker: 1000 clicks at 1 ms" : "Player: 100,000 moves in 20 s",
              runs.empty() ? 0 : runs[0].size());
  const std::size_t bare = subjects.size() - 1;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    std::vector<double> client, server, rate, ratio, ratioAll, p50, p90, p99, max;
    std::map<std::string, std::vector<double>> byProcess, byThread;
    std::size_t seen = 0;
    for (std::size_t k = 0; k < runs[i].size(); ++k) {
      const Run& r = runs[i][k];
      if (!r.ok) continue;
      client.push_back(r.clientMs);
      server.push_back(r.serverMs);
      rate.push_back(r.rate);
      const Run& b = runs[bare][k];
      if (b.ok && b.clientMs > 0) {
        ratio.push_back(r.clientMs / b.clientMs);
        ratioAll.push_back((r.clientMs + r.serverMs) / (b.clientMs + b.serverMs));
      }
      p50.push_back(Percentile(r.intervalsMs, 0.5));
      p90.push_back(Percentile(r.intervalsMs, 0.9));
      p99.push_back(Percentile(r.intervalsMs, 0.99));
      max.push_back(Percentile(r.intervalsMs, 1.0));
      seen = r.seen;
      for (const auto& [k2, ms] : r.detail.byProcessMs) byProcess[k2].push_back(ms);
      for (const auto& [k2, ms] : r.detail.byThreadMs) byThread[k2].push_back(ms);
    }
    if (client.empty()) {
      std::printf("  %-16s did not run\n", subjects[i].label.c_str());
      continue;
    }
    std::printf(
        "  %-16s CPU %8.1f ms (X server %7.1f ms)  x%.2f of the bare loop (x%.2f with the X "
        "server)\n",
        subjects[i].label.c_str(), Median(client), Median(server), Median(ratio), Median(ratioAll));
    std::printf("  %-16s %s %.1f/s (%zu seen); %s ms: p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n", "",
                clicker ? "clicks" : "events", Median(rate), seen,
                clicker ? "interval" : "|gap error|", Median(p50), Median(p90), Median(p99),
                Median(max));
    if (!subjects[i].exe.empty()) {
      std::map<std::string, double> proc, thread;
      for (const auto& [k2, v] : byProcess) proc[k2] = Median(v);
      for (const auto& [k2, v] : byThread) thread[k2] = Median(v);
      std::printf("  %-16s by process (ms): %s\n", "", Top(proc, 4).c_str());
      std::printf("  %-16s busiest threads (ms): %s\n", "", Top(thread, 5).c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string before = argc > 2 ? argv[2] : "";
  const char* only = std::getenv("PW_BENCH_ROWS");  // "clicker", "player" or both (unset)
  Xvfb x(1920, 1080);
  if (!x.ok()) {
    std::printf("Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  std::vector<Subject> subjects{{"program", PW_EXECUTABLE}};
  if (!before.empty()) subjects.push_back({"program before", before});
  subjects.push_back({"bare XTest loop", ""});
  std::printf("Tool cost on %s, %d rounds; CPU of all processes of each subject\n",
              x.display().c_str(), rounds);
  for (Row row : {Row::Clicker, Row::Player, Row::Editor}) {
    const std::string name =
        row == Row::Clicker ? "clicker" : (row == Row::Player ? "player" : "editor");
    if (only && name != only) continue;
    if (row == Row::Editor) {
      std::vector<std::vector<EditorRun>> runs(subjects.size() - 1);
      for (int k = 0; k < rounds; ++k) {
        for (std::size_t i = 0; i + 1 < subjects.size(); ++i) {
          runs[i].push_back(RunEditor(subjects[i].exe, x.display()));
        }
      }
      ReportEditor(subjects, runs);
      continue;
    }
    std::vector<std::vector<Run>> runs(subjects.size());
    for (int k = 0; k < rounds; ++k) {
      for (std::size_t i = 0; i < subjects.size(); ++i) {
        runs[i].push_back(subjects[i].exe.empty() ? RunBare(x.display(), row)
                                                  : RunProgram(subjects[i].exe, x.display(), row));
        std::fflush(stdout);
      }
    }
    Report(row, subjects, runs);
  }
  return 0;
}
