#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace pw::platform {
namespace {

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}

  int Pid() const override { return pid_; }

  bool HasEnded() override {
    if (ended_) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    // -1 (ECHILD): someone else reaped it; either way it is gone.
    if (r == pid_ || r < 0) ended_ = true;
    return ended_;
  }

  void Terminate(int graceMs) override {
    if (HasEnded()) return;
    kill(pid_, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 10) {
      if (HasEnded()) return;
      timespec ts{0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> SpawnChild(const std::vector<std::string>& argv) {
  if (argv.empty()) return nullptr;
  std::vector<std::string> copy = argv;
  std::vector<char*> cargv;
  for (auto& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return nullptr;
  return std::make_unique<PosixChild>(pid);
}

}  // namespace pw::platform

namespace pw::platform {

std::string ExecutablePathOfProcess(int pid) {
  if (pid <= 0) return {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    // A result that fills the buffer may have been cut; try again with more room.
    if (static_cast<std::size_t>(n) < buf.size()) return buf.substr(0, static_cast<std::size_t>(n));
    if (buf.size() >= 65536) return {};
    buf.resize(buf.size() * 2);
  }
}

int UsableProcessorCount() {
  // The affinity mask of the calling thread, which threads it starts inherit. A mask larger
  // than the default set is asked for in steps, for machines with more than 1024 processors.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? count : 1;
    }
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) break;
  }
  // No mask to be read: every processor the system reports.
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace pw::platform
