#include "platform/system.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace pw::platform {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string ExecutableDir() {
  std::string path = ExecutablePath();
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return path.substr(0, cut);
}

namespace {

// Creates `dir` 0700 if missing and checks that it is a real directory of ours, closed to others.
bool EnsurePrivateDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string RuntimeDir() {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/Pulsewright";
    if (EnsurePrivateDir(dir)) return dir;
  }
  dir = "/tmp/Pulsewright-" + std::to_string(getuid());
  if (EnsurePrivateDir(dir)) return dir;
  return {};
}

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void UnsetEnv(const char* name) { unsetenv(name); }

void SetEnvIfUnset(const char* name, const char* value) { setenv(name, value, 0); }
void SetEnv(const char* name, const char* value) { setenv(name, value, 1); }

namespace {

class FlockInstanceLock final : public SingleInstanceLock {
 public:
  explicit FlockInstanceLock(int fd) : fd_(fd) {}
  ~FlockInstanceLock() override { close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<SingleInstanceLock> TryAcquireSingleInstance(const std::string& name) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  std::string path = dir + "/" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FlockInstanceLock>(fd);
}

void NameThisThread(const char* name) {
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace pw::platform
