// Figures of the page host on Xvfb: start-up to the first getTrackerStatus answered, the round
// trip of one getTrackerStatus from the page, CPU of the whole process tree while the page
// polls every 200 ms, and resident memory of that tree. Prints; fails nothing.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "xvfb.h"

namespace fs = std::filesystem;
using namespace pw::test;
using Clock = std::chrono::steady_clock;

namespace {

struct ProcInfo {
  int ppid = 0;
  double cpuTicks = 0;
  long rssKb = 0;
  long pssKb = 0;
  std::string name;
};

std::map<int, ProcInfo> AllProcesses() {
  std::map<int, ProcInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    ProcInfo p;
    double utime = 0, stime = 0;
    rest >> state >> p.ppid;
    std::string skip;
    for (int i = 0; i < 9; ++i) rest >> skip;  // fields 5..13
    rest >> utime >> stime;
    p.cpuTicks = utime + stime;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) p.rssKb = atol(line.c_str() + 6);
    }
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    while (std::getline(rollup, line)) {
      if (line.rfind("Pss:", 0) == 0) p.pssKb = atol(line.c_str() + 4);
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, p.name);
    out[pid] = p;
  }
  closedir(d);
  return out;
}

// The process and everything it started (the web content and network processes).
std::vector<int> Tree(int root, const std::map<int, ProcInfo>& all) {
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (auto& [pid, p] : all)
      if (p.ppid == tree[i]) tree.push_back(pid);
  }
  return tree;
}

// CPU seconds of every process of the tree, by name.
std::map<std::string, double> TreeCpuSeconds(int root) {
  auto all = AllProcesses();
  std::map<std::string, double> out;
  for (int pid : Tree(root, all)) {
    out[all[pid].name] += all[pid].cpuTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return out;
}

// Sum of VmRSS (shared pages counted in every process) and of Pss (shared pages split), with
// each process's share.
std::string TreeMemory(int root) {
  auto all = AllProcesses();
  long rss = 0, pss = 0;
  std::string each;
  for (int pid : Tree(root, all)) {
    const ProcInfo& p = all[pid];
    rss += p.rssKb;
    pss += p.pssKb;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%s %.1f", each.empty() ? "" : ", ", p.name.c_str(),
                  p.pssKb / 1024.0);
    each += buf;
  }
  char out[512];
  std::snprintf(out, sizeof out, "RSS %.1f MiB, PSS %.1f MiB (PSS by process, MiB: %s)",
                rss / 1024.0, pss / 1024.0, each.c_str());
  return out;
}

std::string Field(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "?";
  at += key.size() + 3;
  std::string v = json.substr(at, json.find_first_of(",}", at) - at);
  v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
  return v;
}

}  // namespace

int main() {
  Xvfb x;
  if (!x.ok()) {
    std::printf("Xvfb did not start\n");
    return 1;
  }
  TempDir app, runtime;
  fs::create_directories(app.path() + "/ui");
  fs::copy(std::string(PW_SOURCE_DIR) + "/bench/pagehost/page", app.path() + "/ui",
           fs::copy_options::recursive);
  const std::string exe = app.path() + "/pulsewright";
  CopyProgram(PW_EXECUTABLE, exe);

  std::vector<double> startups;
  std::string roundTrip;
  double cpuPercent = 0;
  std::string cpuEach;
  std::string memory;
  const int runs = 5;
  for (int run = 0; run < runs; ++run) {
    TempDir data;
    const std::string report = data.path() + "/report.txt";
    const std::string status = data.path() + "/Pulsewright/status.txt";
    const std::vector<std::string> env = {
        "DISPLAY=" + x.display(),
        "LOCALAPPDATA=" + data.path(),
        "XDG_RUNTIME_DIR=" + runtime.path(),
        "XDG_CONFIG_HOME=" + data.path() + "/config",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime.path() + "/no-bus",
        "NO_AT_BRIDGE=1",
        "PULSEWRIGHT_TEST_REPORT=" + report};
    const auto t0 = Clock::now();
    Process prog({exe}, env);
    while (!fs::exists(status) && Clock::now() - t0 < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    startups.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    WaitFor([&] { return !ReadFile(report).empty(); }, 20000);
    if (run == runs - 1) {
      roundTrip = ReadFile(report);
      // Let start-up work settle, then measure 10 s of polling.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      auto c0 = TreeCpuSeconds(prog.pid());
      const auto w0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(10));
      auto c1 = TreeCpuSeconds(prog.pid());
      const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
      for (auto& [name, secs] : c1) {
        const double pct = 100.0 * (secs - c0[name]) / wall;
        cpuPercent += pct;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.2f", cpuEach.empty() ? "" : ", ", name.c_str(), pct);
        cpuEach += buf;
      }
      memory = TreeMemory(prog.pid());
    }
    prog.Signal(SIGTERM);
    prog.Wait(15000);
  }
  std::sort(startups.begin(), startups.end());
  std::printf(
      "start-up to first getTrackerStatus answered: median %.0f ms (min %.0f, max %.0f, %d runs; "
      "target < 1500 ms)\n",
      startups[runs / 2] * 1000, startups.front() * 1000, startups.back() * 1000, runs);
  std::printf(
      "getTrackerStatus round trip from the page: median %s ms, p95 %s ms, max %s ms (100 groups "
      "of 10 calls; target median < 2 ms); getSettings for comparison: median %s ms\n",
      Field(roundTrip, "median").c_str(), Field(roundTrip, "p95").c_str(),
      Field(roundTrip, "max").c_str(), Field(roundTrip, "settingsMedian").c_str());
  std::printf(
      "CPU of the process tree while the page polls every 200 ms: %.2f %% of one core (10 s; "
      "target < 3 %%; by process: %s)\n",
      cpuPercent, cpuEach.c_str());
  std::printf("resident memory of the process tree: %s\n", memory.c_str());
  return 0;
}
