// A throwaway X server for end-to-end tests: Xvfb on a free display, stopped by its PID.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pw::test {

// The display numbers the tests' X servers may take: PULSEWRIGHT_TEST_DISPLAYS as "FIRST-LAST"
// (for instance "300-399", so that several test runs on one machine keep apart), else 150-999.
struct DisplayRange {
  int first, last;
};
DisplayRange TestDisplayRange(const char* text);

class Xvfb {
 public:
  // Starts Xvfb with one screen of the given size; display() is empty when that failed.
  explicit Xvfb(int width = 1920, int height = 1080);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A child process with its own environment additions; killed (SIGTERM, then SIGKILL after 5 s)
// when destroyed unless it has been waited for.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const std::string& stdoutPath = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // Sends `sig`.
  void Signal(int sig);
  // Waits up to `timeoutMs`; the exit code, 128+signal when killed, or -1 on time-out.
  int Wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
};

// Runs a command to completion, returns its exit code and captured standard output.
int RunCapture(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& extraEnv = {}, int timeoutMs = 60000);

// Polls `pred` every 10 ms until it holds or `timeoutMs` passes.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs);

// A fresh empty directory under /tmp, removed with its contents when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The environment additions that keep a program under test apart from the user's session: its
// X server, data, runtime and config folders, no session bus (GTK would try to start one and
// may wait for it) and no accessibility bus (it would outlive the program as a stray daemon).
std::vector<std::string> IsolatedProgramEnv(const std::string& display, const std::string& dataDir,
                                            const std::string& runtimeDir);

std::string ReadFile(const std::string& path);

// Puts the program at `to` (hard-linked where possible, else copied) together with the window
// module that lives beside it, so that a copy in a folder of its own still opens its window.
void CopyProgram(const std::string& from, const std::string& to);
void WriteFile(const std::string& path, const std::string& content);
// Writes the data folder's appsettings.txt with the fast starts of the default profile already
// confirmed, for tests that start the tools at their default 5 ms without being about the
// question asked first.
void ConfirmFastStarts(const std::string& localAppData);

}  // namespace pw::test

#include <chrono>
#include <thread>

template <typename Pred>
bool pw::test::WaitFor(Pred pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}
