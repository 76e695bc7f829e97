#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace pw::test {
namespace {

std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> EnvWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    std::string key = kv.substr(0, kv.find('='));
    bool overridden = false;
    for (auto& x : extra) overridden |= x.substr(0, x.find('=')) == key;
    if (!overridden) env.push_back(kv);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& stdoutPath, int stdoutFd = -1) {
  std::vector<std::string> a = argv;
  std::vector<std::string> env = EnvWith(extraEnv);
  auto cargv = CStrings(a);
  auto cenv = CStrings(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  } else if (!stdoutPath.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int Decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

DisplayRange TestDisplayRange(const char* text) {
  constexpr DisplayRange kDefault{150, 999};
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  const long first = std::strtol(text, &end, 10);
  if (end == text || *end != '-') return kDefault;
  const char* rest = end + 1;
  const long last = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || first < 1 || last < first || last > 65535) return kDefault;
  return {static_cast<int>(first), static_cast<int>(last)};
}

Xvfb::Xvfb(int width, int height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Parallel tests start at different places of the range and go round it once.
  const DisplayRange range = TestDisplayRange(std::getenv("PULSEWRIGHT_TEST_DISPLAYS"));
  const int size = range.last - range.first + 1;
  const int start = static_cast<int>(getpid() % size);
  for (int i = 0; i < size; ++i) {
    const int n = range.first + (start + i) % size;
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
    const std::string disp = ":" + std::to_string(n);
    pid_t pid =
        Spawn({"Xvfb", disp, "-screen", "0", screen, "-nolisten", "tcp", "-ac"}, {}, "/dev/null");
    if (pid < 0) return;
    bool up = WaitFor([&] { return access(sock.c_str(), F_OK) == 0; }, 5000);
    int status;
    if (up && waitpid(pid, &status, WNOHANG) == 0) {
      pid_ = pid;
      display_ = disp;
      return;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    // Under load an Xvfb has been seen to stay in its loop after SIGTERM; waiting for it
    // without a limit then hung the test until ctest's time-out.
    kill(pid_, SIGTERM);
    int status;
    if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::string& stdoutPath)
    : pid_(Spawn(argv, extraEnv, stdoutPath)) {}

Process::~Process() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    if (Wait(5000) == -1) {
      kill(pid_, SIGKILL);
      Wait(5000);
    }
  }
}

bool Process::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = Decode(status);
    return false;
  }
  return true;
}

void Process::Signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

int Process::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  if (reaped_) return status_;
  WaitFor([&] { return !Running(); }, timeoutMs);
  return reaped_ ? status_ : -1;
}

int RunCapture(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& extraEnv, int timeoutMs) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = Spawn(argv, extraEnv, "", fds[1]);
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < end) {
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
      done = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (!done && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (output) *output = out;
    return -1;
  }
  if (output) *output = out;
  return pid > 0 ? Decode(status) : -1;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/pw-test-XXXXXX";
  if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> IsolatedProgramEnv(const std::string& display, const std::string& dataDir,
                                            const std::string& runtimeDir) {
  return {"DISPLAY=" + display,
          "LOCALAPPDATA=" + dataDir,
          "XDG_RUNTIME_DIR=" + runtimeDir,
          "XDG_CONFIG_HOME=" + dataDir + "/config",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir + "/no-bus",
          "NO_AT_BRIDGE=1"};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void ConfirmFastStarts(const std::string& localAppData) {
  std::filesystem::create_directories(localAppData + "/Pulsewright");
  WriteFile(localAppData + "/Pulsewright/appsettings.txt",
            "seenWarnings=fast-click:Default Tracking Profile,fast-keys:Default Tracking "
            "Profile\r\n");
}

void CopyProgram(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  auto place = [](const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::create_hard_link(src, dst, ec);
    if (ec) fs::copy_file(src, dst);
  };
  place(from, to);
  const fs::path module = fs::path(from).parent_path() / "pulsewright-ui.so";
  if (fs::exists(module)) place(module, fs::path(to).parent_path() / module.filename());
}

}  // namespace pw::test
