// Child processes the main process starts and watches (the detached panels).
//
// A ChildProcess belongs to one thread at a time; the owner polls it, ends it, and drops it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pw::platform {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int Pid() const = 0;
  // True once the process has ended; the first such call reaps it.
  virtual bool HasEnded() = 0;
  // Asks the process to end cleanly (SIGTERM, which a panel turns into exit code 0), waits up
  // to `graceMs` for it, kills it after that, and reaps it.
  virtual void Terminate(int graceMs = 2000) = 0;
};

// Starts argv[0] (a path, no shell, no PATH search) with the program's environment. Null when
// it could not be started.
std::unique_ptr<ChildProcess> SpawnChild(const std::vector<std::string>& argv);

// The file the process `pid` runs (the target of /proc/PID/exe); empty when it cannot be read,
// for instance because the process has ended or belongs to someone else.
std::string ExecutablePathOfProcess(int pid);

// How many processors this process may run on: the machine's count narrowed by any affinity
// the process was started with (taskset, a cgroup's cpuset, a job's affinity mask), so that
// work split across threads starts no more of them than can run at once. At least 1.
int UsableProcessorCount();

}  // namespace pw::platform
