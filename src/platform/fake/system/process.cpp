// Child processes of the in-memory system tier, run by script: argv[0] names what the child
// does. "fake:exit" ends at once; "fake:wait" runs until asked to end; "fake:ignore-term" runs
// until killed, which Terminate does once its grace period is over. Anything else cannot be
// started.
#include <atomic>
#include <chrono>
#include <thread>

#include "fake_process.h"

#include "platform/process.h"

namespace pw::platform {
namespace {

enum class Script { Exit, Wait, IgnoreTerm };

class FakeChild final : public ChildProcess {
 public:
  FakeChild(Script script, int pid) : script_(script), pid_(pid) {}
  int Pid() const override { return pid_; }
  bool HasEnded() override { return script_ == Script::Exit || ended_; }
  void Terminate(int graceMs) override {
    if (HasEnded()) return;
    // Asked to end: a well-behaved child ends; one that ignores it is killed after the grace.
    if (script_ == Script::IgnoreTerm) {
      std::this_thread::sleep_for(std::chrono::milliseconds(graceMs < 0 ? 0 : graceMs));
    }
    ended_ = true;
  }

 private:
  Script script_;
  int pid_;
  bool ended_ = false;
};

std::atomic<int> usableProcessors{4};

int nextPid = 10'000;  // first thread only; the contract drives children from one thread

}  // namespace

std::unique_ptr<ChildProcess> SpawnChild(const std::vector<std::string>& argv) {
  if (argv.empty()) return nullptr;
  Script script;
  if (argv[0] == "fake:exit") {
    script = Script::Exit;
  } else if (argv[0] == "fake:wait") {
    script = Script::Wait;
  } else if (argv[0] == "fake:ignore-term") {
    script = Script::IgnoreTerm;
  } else {
    return nullptr;
  }
  return std::make_unique<FakeChild>(script, nextPid++);
}

std::string ExecutablePathOfProcess(int) { return {}; }

int UsableProcessorCount() { return usableProcessors.load(); }

void fake::SetUsableProcessors(int count) { usableProcessors.store(count > 0 ? count : 1); }

}  // namespace pw::platform
