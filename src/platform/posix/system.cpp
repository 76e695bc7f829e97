#include "platform/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pw::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // Bytes pass through unchanged: a UTF-8 locale's arguments are UTF-8 already.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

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

// The fallback folder: made now (0700 whatever the umask), or found to be a folder of this user
// that nobody else can enter. One found open to others is not repaired: someone may already have
// put names of their own in it.
bool EnsureFallbackDir(const std::string& dir, std::string& problem) {
  const bool made = mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    problem = "the runtime folder " + dir + " could not be made (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    problem = "the runtime folder " + dir + " cannot be examined (" + std::strerror(errno) + ")";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = "the runtime folder " + dir + " is not a folder";
    return false;
  }
  if (st.st_uid != getuid()) {
    problem = "the runtime folder " + dir + " belongs to another user (uid " +
              std::to_string(st.st_uid) + ")";
    return false;
  }
  if (made && (st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) == 0) return true;
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    problem = "the runtime folder " + dir + " is open to other users (mode " + mode + ")";
    return false;
  }
  return true;
}

std::string FallbackBase() {
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') {
    struct stat st {};
    if (stat(t, &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string base = t;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      return base == "/" ? std::string() : base;
    }
  }
  return "/tmp";
}

}  // namespace

std::string RuntimeDir(std::string* problem) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    const std::string dir = std::string(xdg) + "/Pulsewright";
    if (EnsurePrivateDir(dir)) return dir;
  }
  const std::string dir = FallbackBase() + "/Pulsewright-" + std::to_string(getuid());
  std::string why;
  if (EnsureFallbackDir(dir, why)) return dir;
  if (problem) *problem = why + ". Set XDG_RUNTIME_DIR to a folder only you can use";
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

bool RunningAsRoot() { return geteuid() == 0; }

std::string UserDataHome() {
  // The XDG rules ignore a relative data home.
  if (auto data = GetEnv("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/') {
    return *data;
  }
  if (auto home = GetEnv("HOME"); home && !home->empty()) return *home + "/.local/share";
  return {};
}

// Every program inherits its caller's terminal here.
void UseCallersConsole() {}

void ReportStartFailure(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void RemoveUnsafeEnvironment() {
  // The six WebView2 variables stay on the list although nothing here reads them, so that a
  // user who set them for the Windows build finds them gone here too; the WebKitGTK and GTK
  // ones have the same reach on this platform.
  static constexpr const char* kUnsafe[] = {
      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
      "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
      "WEBVIEW2_USER_DATA_FOLDER",
      "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
      "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
      "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
      "WEBKIT_EXEC_PATH",
      "WEBKIT_INJECTED_BUNDLE_PATH",
      "WEBKIT_INSPECTOR_SERVER",
      "WEBKIT_INSPECTOR_HTTP_SERVER",
      "GTK_MODULES",
      "GTK3_MODULES",
  };
  for (const char* name : kUnsafe) unsetenv(name);
}

namespace {

class FlockInstanceLock final : public SingleInstanceLock {
 public:
  explicit FlockInstanceLock(int fd) : fd_(fd) {}
  ~FlockInstanceLock() override { close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<SingleInstanceLock> TryLockFileIn(const std::string& folder,
                                                  const std::string& name, bool* held) {
  if (held) *held = false;
  if (folder.empty()) return nullptr;
  for (std::size_t cut = folder.find('/', 1); cut != std::string::npos;
       cut = folder.find('/', cut + 1)) {
    mkdir(folder.substr(0, cut).c_str(), 0700);
  }
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/" + name + ".lock";
  // O_NONBLOCK: a FIFO planted at the name must not hold the start up.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (held) *held = errno == EWOULDBLOCK;
    close(fd);
    return nullptr;
  }
  return std::make_unique<FlockInstanceLock>(fd);
}

std::unique_ptr<SingleInstanceLock> TryAcquireSingleInstance(const std::string& name) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  return TryLockFileIn(dir, name, nullptr);
}

void NameThisThread(const char* name) {
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
}

std::string ModuleFileName(const std::string& base) { return base + ".so"; }

std::optional<int> RunModuleEntry(const std::string& path, const char* entry, int argc, char** argv,
                                  std::string& error) {
  // Resolved at once, so that a module missing a library fails here, with its name, rather
  // than half-way through the window's start.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    error = why ? why : "cannot load " + path;
    return std::nullopt;
  }
  using Entry = int (*)(int, char**);
  auto fn = reinterpret_cast<Entry>(dlsym(module, entry));
  if (!fn) {
    error = std::string(entry) + " not found in " + path;
    return std::nullopt;
  }
  return fn(argc, argv);
}

}  // namespace pw::platform
