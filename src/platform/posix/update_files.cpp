#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/posix/unique_fd.h"
#include "platform/update_files.h"

extern char** environ;

namespace pw::platform {
namespace {

// Closes on scope exit; -1 means nothing to close.
using Fd = UniqueFd;

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PosixWriteOnlyFile final : public WriteOnlyFile {
 public:
  explicit PosixWriteOnlyFile(int fd) : fd_(fd) {}
  bool Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = write(fd_.get(), p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Close() override { return fd_.Reset(); }

 private:
  Fd fd_;
};

class PosixReadOnlyFile final : public ReadOnlyFile {
 public:
  explicit PosixReadOnlyFile(int fd) : fd_(fd) {}
  std::optional<std::size_t> Read(void* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = read(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      return static_cast<std::size_t>(n);
    }
  }

 private:
  Fd fd_;
};

FolderEntry::Kind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return FolderEntry::Kind::Directory;
  if (S_ISREG(mode)) return FolderEntry::Kind::File;
  if (S_ISLNK(mode)) return FolderEntry::Kind::Symlink;
  return FolderEntry::Kind::Other;
}

}  // namespace

std::optional<std::string> TempFolder() {
  std::string dir;
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/' && IsDirectory(t)) {
    dir = t;
  } else if (IsDirectory("/tmp")) {
    dir = "/tmp";
  } else {
    return std::nullopt;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool CreatePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) return false;
  // A umask can only narrow the mode; nothing to widen back.
  return true;
}

bool RemoveUpdateFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RemoveUpdateFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::unique_ptr<WriteOnlyFile> CreateNewPrivateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWriteOnlyFile>(fd);
}

std::unique_ptr<ReadOnlyFile> OpenFileForReading(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::make_unique<PosixReadOnlyFile>(fd.release());
}

bool ReadFilePieces(const std::string& path, std::size_t pieceSize,
                    const std::function<bool(const char*, std::size_t)>& piece) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || pieceSize == 0) {
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[pieceSize]);
  for (;;) {
    const ssize_t n = read(fd.get(), buffer.get(), pieceSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!piece(buffer.get(), static_cast<std::size_t>(n))) return false;
  }
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps a FIFO planted at the path from holding the caller up.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<FolderEntry> ListFolderEntries(const std::string& path) {
  std::vector<FolderEntry> out;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return out;
  }
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back(FolderEntry{name, KindOf(st.st_mode), st.st_uid == getuid()});
  }
  closedir(dir);
  return out;
}

bool RemoveOwnedFolderOfFiles(const std::string& parent, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return false;
  }
  Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFd.get() < 0) return false;
  // O_NOFOLLOW with O_DIRECTORY refuses a symbolic link in place of the folder.
  Fd folderFd(
      openat(parentFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folderFd.get() < 0 || fstat(folderFd.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != getuid()) {
    return false;
  }
  const int listFd = dup(folderFd.get());
  if (listFd < 0) return false;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    struct stat entry {};
    if (fstatat(folderFd.get(), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(entry.st_mode)) unlinkat(folderFd.get(), e->d_name, 0);
  }
  closedir(dir);
  // The name might have been swapped for another folder since it was opened; remove it only
  // when it is still the one inspected.
  struct stat now {};
  if (fstatat(parentFd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    return false;
  }
  return unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool StartDetachedProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return false;
  std::vector<std::string> copy = argv;
  std::vector<char*> cargv;
  for (std::string& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A session of its own (no terminal hang-up reaches it), default signal handling and an empty
  // mask: it must not inherit what the program's threads block or ignore.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
  bool ok = posix_spawnattr_setflags(
                &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
            posix_spawnattr_setsigmask(&attr, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attr, &defaults) == 0;
  // Only the standard streams go with it: whatever else the program or its libraries hold open
  // without close-on-exec (random sources, pipes, /proc files) stays behind.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  pid_t pid = -1;
  ok = ok && posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return ok;
}

}  // namespace pw::platform
