// bench_idle [SECONDS] [PROGRAM] [BEFORE]: the idle cost and the footprint of the program with
// its page open, beside a bare GTK window and a bare GTK + WebKit window measured in the same
// run, each on the same Xvfb and left alone for SECONDS (default 60). BEFORE, another build of
// the program (an older one), is measured the same way in the same run, so that a change shows
// as before and after.
//
// Idle cost: CPU of the whole process tree (the program and the web view's processes, from
// every thread's schedstat run time), the wake-ups of every thread (context switches), the
// busiest threads by name, and the writes of status.txt. Footprint, read at the end of the idle
// period: PSS (smaps_rollup), RSS, threads and processes of the tree; PSS shares the libraries'
// pages among every process that maps them, so it falls when other programs with the same libraries
// run, and the private pages are shown beside it as the figure that does not. PROGRAM (default:
// this build's) lets an older build be measured the same way. Ends with the program's figures
// against the goals (under 0.3 % of a core, PSS under 130 MB, fewer than 40 threads). Prints; fails
// nothing.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xvfb.h"

namespace fs = std::filesystem;
using namespace pw::test;

namespace {

struct ThreadInfo {
  std::string name;
  long long switches = 0;
  double ns = 0;  // schedstat run time
};

struct ProcInfo {
  int ppid = 0;
  double cpuTicks = 0;
  long rssKb = 0;
  long pssKb = 0;
  long privateKb = 0;  // Private_Clean + Private_Dirty: this process's own pages alone
  std::string name;
  std::map<int, ThreadInfo> threads;
};

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

long long SwitchesOf(const std::string& statusPath) {
  std::ifstream in(statusPath);
  long long sum = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      sum += std::atoll(line.c_str() + line.find(':') + 1);
    }
  }
  return sum;
}

std::map<int, ProcInfo> AllProcesses() {
  std::map<int, ProcInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string line = FirstLine(dir + "/stat");
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, skip;
    ProcInfo p;
    double utime = 0, stime = 0;
    rest >> state >> p.ppid;
    for (int i = 0; i < 9; ++i) rest >> skip;  // fields 5..13
    rest >> utime >> stime;
    p.cpuTicks = utime + stime;
    p.name = FirstLine(dir + "/comm");
    out[pid] = p;
  }
  closedir(d);
  return out;
}

std::vector<int> Tree(int root, const std::map<int, ProcInfo>& all) {
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, p] : all) {
      if (p.ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// The tree with its threads and memory.
std::map<int, ProcInfo> Snapshot(int root) {
  std::map<int, ProcInfo> all = AllProcesses();
  std::map<int, ProcInfo> out;
  for (int pid : Tree(root, all)) {
    ProcInfo p = all[pid];
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) p.rssKb = std::atol(line.c_str() + 6);
    }
    std::ifstream rollup(dir + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) p.pssKb = std::atol(line.c_str() + 4);
      if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
        p.privateKb += std::atol(line.c_str() + 14);
      }
    }
    if (DIR* d = opendir((dir + "/task").c_str())) {
      while (dirent* e = readdir(d)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        const std::string t = dir + "/task/" + std::to_string(tid);
        std::istringstream run(FirstLine(t + "/schedstat"));
        double ns = 0;
        run >> ns;
        p.threads[tid] = {FirstLine(t + "/comm"), SwitchesOf(t + "/status"), ns};
      }
      closedir(d);
    }
    out[pid] = p;
  }
  return out;
}

// Counts the writes of one file name in a folder while it lives. Read as they come: inotify
// merges an event into an identical one still queued, so a late read would see one write.
class WriteCounter {
 public:
  WriteCounter(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    reader_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) Drain();
      }
    });
  }
  ~WriteCounter() {
    reader_ = {};
    if (fd_ >= 0) close(fd_);
  }
  long Take() {
    reader_ = {};
    Drain();
    return count_;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t got = fd_ >= 0 ? read(fd_, buf, sizeof buf) : -1;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + at);
        if (ev->len && name_ == ev->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

  int fd_ = -1;
  std::string name_;
  std::atomic<long> count_{0};
  std::jthread reader_;
};

struct Subject {
  std::string label;
  std::vector<std::string> argv;
  bool isProgram = false;
};

struct Figures {
  bool up = false;
  double cpu = 0;
  long pssKb = 0;
  long threads = 0;
};

Figures Measure(const Subject& who, const std::string& display, double seconds) {
  TempDir data, runtime;
  Process proc(who.argv, IsolatedProgramEnv(display, data.path(), runtime.path()));
  const std::string folder = data.path() + "/Pulsewright";
  if (who.isProgram) {
    WaitFor([&] { return fs::exists(folder + "/status.txt"); }, 20000);
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up work is not idle time
  if (!proc.Running()) {
    std::printf("  %-26s did not stay up\n", who.label.c_str());
    return {};
  }
  WriteCounter writes(folder, "status.txt");
  const std::map<int, ProcInfo> a = Snapshot(proc.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const std::map<int, ProcInfo> b = Snapshot(proc.pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long statusWrites = writes.Take();

  double cpu = 0;
  std::string byProcess;
  long long switches = 0;
  std::vector<std::pair<double, std::string>> busiest;
  long pss = 0, rss = 0, priv = 0, threads = 0;
  std::string pssByProcess;
  for (const auto& [pid, p] : b) {
    auto before = a.find(pid);
    // From the run times of the threads (the finer figure): a thread that ended meanwhile is
    // left out (an idle program's threads do not come and go), a new one counts whole.
    double ns = 0;
    for (const auto& [tid, th] : p.threads) {
      double was = 0;
      if (before != a.end()) {
        auto it = before->second.threads.find(tid);
        if (it != before->second.threads.end()) was = it->second.ns;
      }
      ns += th.ns - was;
    }
    const double share = before == a.end() ? 0 : 100.0 * ns / 1e9 / wall;
    cpu += share;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s%s %.2f", byProcess.empty() ? "" : ", ", p.name.c_str(),
                  share);
    byProcess += buf;
    for (const auto& [tid, t] : p.threads) {
      long long was = 0;
      if (before != a.end()) {
        auto it = before->second.threads.find(tid);
        if (it != before->second.threads.end()) was = it->second.switches;
      }
      const long long d = t.switches - was;
      switches += d;
      busiest.push_back({static_cast<double>(d) / wall, t.name + "@" + p.name});
    }
    pss += p.pssKb;
    rss += p.rssKb;
    priv += p.privateKb;
    threads += static_cast<long>(p.threads.size());
    std::snprintf(buf, sizeof buf, "%s%s %.1f", pssByProcess.empty() ? "" : ", ", p.name.c_str(),
                  p.pssKb / 1024.0);
    pssByProcess += buf;
  }
  std::sort(busiest.rbegin(), busiest.rend());
  std::string top;
  for (std::size_t i = 0; i < busiest.size() && i < 5; ++i) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%s %.1f", top.empty() ? "" : ", ", busiest[i].second.c_str(),
                  busiest[i].first);
    top += buf;
  }
  std::printf(
      "  %-26s CPU %6.3f %% of a core, %.1f ms in %.0f s (%s); wake-ups %6.1f/s; status.txt "
      "writes %.2f/s\n",
      who.label.c_str(), cpu, cpu / 100.0 * wall * 1000.0, wall, byProcess.c_str(),
      static_cast<double>(switches) / wall, static_cast<double>(statusWrites) / wall);
  std::printf("  %-26s busiest threads (wake-ups/s): %s\n", "", top.c_str());
  std::printf(
      "  %-26s footprint: PSS %.1f MiB, private %.1f MiB, RSS %.1f MiB, %ld threads, "
      "%zu processes (PSS MiB by process: %s)\n",
      "", pss / 1024.0, priv / 1024.0, rss / 1024.0, threads, b.size(), pssByProcess.c_str());
  proc.Signal(SIGTERM);
  proc.Wait(15000);
  return {true, cpu, pss, threads};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string program = argc > 2 ? argv[2] : PW_EXECUTABLE;
  const std::string before = argc > 3 ? argv[3] : "";
  Xvfb x(1280, 800);
  if (!x.ok()) {
    std::printf("Xvfb did not start\n");
    return 1;
  }
  const std::string page = fs::path(program).parent_path().string() + "/ui/index.html";
  std::printf("Idle with the window open, %.0f s each, program and web processes together:\n",
              seconds);
  std::vector<Subject> subjects{Subject{"program", {program}, true}};
  if (!before.empty()) subjects.push_back(Subject{"program before", {before}, true});
  subjects.push_back(Subject{"bare GTK window", {PW_BARE_WINDOW, "--gtk-only"}});
  subjects.push_back(Subject{"bare GTK + WebKit window", {PW_BARE_WINDOW, page}});
  std::vector<Figures> figures;
  for (const Subject& who : subjects) figures.push_back(Measure(who, x.display(), seconds));

  // 130 MB as the goal states it: 130,000,000 bytes, 124.0 MiB.
  constexpr double kPssGoalMiB = 130e6 / 1048576.0;
  const Figures& now = figures[0];
  if (now.up) {
    std::printf(
        "Goals: CPU %.3f %% of a core (goal under 0.3: %s), PSS %.1f MiB (goal under %.1f MiB: "
        "%s), %ld threads (goal under 40: %s)\n",
        now.cpu, now.cpu < 0.3 ? "met" : "not met", now.pssKb / 1024.0, kPssGoalMiB,
        now.pssKb / 1024.0 < kPssGoalMiB ? "met" : "not met", now.threads,
        now.threads < 40 ? "met" : "not met");
  }
  if (!before.empty() && now.up && figures[1].up) {
    std::printf(
        "Before -> after: CPU %.3f -> %.3f %% of a core, PSS %.1f -> %.1f MiB, threads %ld "
        "-> %ld\n",
        figures[1].cpu, now.cpu, figures[1].pssKb / 1024.0, now.pssKb / 1024.0, figures[1].threads,
        now.threads);
  }
  return 0;
}
