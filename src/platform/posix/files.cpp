#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/posix/unique_fd.h"
#include "platform/system.h"

namespace pw::platform {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

OwnFileLink InspectOwnFileLink(const std::string& path) {
  OwnFileLink out;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return out;
  out.kind = OwnFileLink::Kind::Refuse;
  const uid_t me = getuid();
  if (st.st_uid != me) {
    out.reason = "the link belongs to another user";
    return out;
  }
  // Whoever may change the folder may change where the link points.
  const auto cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut ? cut : 1);
  struct stat dir {};
  if (lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != me ||
      (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    out.reason = "the link is in a folder that other users may change";
    return out;
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    out.reason = "the link names no file that exists";
    return out;
  }
  struct stat target {};
  if (lstat(resolved.get(), &target) != 0 || !S_ISREG(target.st_mode)) {
    out.reason = "the link names something that is not a plain file";
    return out;
  }
  if (target.st_uid != me) {
    out.reason = "the link names a file of another user";
    return out;
  }
  out.kind = OwnFileLink::Kind::Follow;
  out.target = resolved.get();
  return out;
}

namespace {

using Fd = UniqueFd;

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// A rename is durable only once the folder entry itself reaches the disk.
void SyncFolder(const std::string& folder) {
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
}

// Writes `data` into a fresh file `path` (a leftover of that name is replaced) and, when
// `durable`, flushes it to disk.
bool WriteNewFile(const std::string& path, std::string_view data, mode_t mode, bool durable) {
  unlink(path.c_str());
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) return false;
  if (!WriteAll(fd.get(), data) || (durable && fsync(fd.get()) != 0) || !fd.Reset()) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

// The file at `path` itself, opened for reading: O_NOFOLLOW refuses a symbolic link, and
// O_NONBLOCK keeps a FIFO from holding the open up until some writer comes (for a regular file
// it changes nothing). Then only a regular file, of the given owner when one is asked for.
std::optional<std::string> ReadRegularFile(const std::string& path, std::optional<uid_t> owner) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (owner && st.st_uid != *owner) return std::nullopt;
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One fixed temporary name beside the target: a write killed half-way leaves at most this one
// stale file, which the next write replaces. Writers of one path are serialised by their
// callers.
bool ReplaceWhole(const std::string& path, std::string_view data, bool durable) {
  const std::string temp = path + ".tmp";
  if (!WriteNewFile(temp, data, 0600, durable)) return false;
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  if (durable) SyncFolder(FolderOf(path));
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadRegularFile(path, std::nullopt);
}

std::optional<std::string> ReadOwnFile(const std::string& path) {
  return ReadRegularFile(path, getuid());
}

FileText ReadFileText(const std::string& path, std::uint64_t maxBytes) {
  auto fail = [](FileReadError why) { return FileText{{}, why}; };
  // O_NONBLOCK keeps a FIFO from holding the open up until some writer comes.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(FileReadError::CannotOpen);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return fail(FileReadError::ReadFailed);
  if (!S_ISREG(st.st_mode)) return fail(FileReadError::NotRegularFile);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes) return fail(FileReadError::TooLarge);
  FileText out;
  try {
    // Read straight into the text: one pass over a file the size it had, then one byte more
    // to see whether it grew.
    out.text.resize(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    for (;;) {
      if (have == out.text.size()) {
        if (have > maxBytes) return fail(FileReadError::TooLarge);
        out.text.resize(std::min<std::uint64_t>(maxBytes + 1, have * 2 + 4096));
      }
      const ssize_t n = read(fd.get(), out.text.data() + have, out.text.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(FileReadError::ReadFailed);
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (have > maxBytes) return fail(FileReadError::TooLarge);
    out.text.resize(have);
  } catch (const std::bad_alloc&) {
    return fail(FileReadError::ReadFailed);
  }
  return out;
}

FileReadError ReadFileInPieces(const std::string& path, std::size_t pieceSize,
                               const std::function<bool(std::string_view piece)>& piece,
                               bool acceptPipes) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return FileReadError::CannotOpen;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return FileReadError::ReadFailed;
  if (acceptPipes && S_ISFIFO(st.st_mode)) {
    // Opened again to wait for the writer: a named pipe whose writer has not come yet would
    // otherwise read as empty at once.
    fd = Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return FileReadError::CannotOpen;
    if (fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return FileReadError::NotRegularFile;
  } else if (!S_ISREG(st.st_mode)) {
    return FileReadError::NotRegularFile;
  }
  if (pieceSize == 0) return FileReadError::ReadFailed;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[pieceSize]);
  if (!buffer) return FileReadError::ReadFailed;
  for (;;) {
    const ssize_t n = read(fd.get(), buffer.get(), pieceSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileReadError::ReadFailed;
    }
    if (n == 0) return FileReadError::None;
    if (!piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) {
      return FileReadError::Stopped;
    }
  }
}

bool AppendToFile(const std::string& path, std::string_view data) {
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  return fd.get() >= 0 && WriteAll(fd.get(), data) && fd.Reset();
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
  return ReplaceWhole(path, data, true);
}

bool WriteFileReplacing(const std::string& path, std::string_view data) {
  return ReplaceWhole(path, data, false);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  if (!IsRegularFile(from)) return false;
  const std::string temp = to + ".tmp";
  unlink(temp.c_str());
  if (link(from.c_str(), temp.c_str()) == 0) {
    if (rename(temp.c_str(), to.c_str()) == 0) {
      SyncFolder(FolderOf(to));
      return true;
    }
    unlink(temp.c_str());
    return false;
  }
  auto data = ReadWholeFile(from);
  return data && WriteFileAtomically(to, *data);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  for (std::size_t cut = path.find('/', 1); cut != std::string::npos;
       cut = path.find('/', cut + 1)) {
    CreateFolder(path.substr(0, cut));
  }
  return CreateFolder(path);
}

bool MoveFileTo(const std::string& from, const std::string& to) {
  if (FileExists(to)) return false;
  if (rename(from.c_str(), to.c_str()) == 0) {
    SyncFolder(FolderOf(to));
    return true;
  }
  if (errno != EXDEV) return false;
  // Another file system: copy (durably), then remove the original.
  auto data = ReadWholeFile(from);
  if (!data || !WriteFileAtomically(to, *data)) return false;
  unlink(from.c_str());  // if this fails the copy is in place and the original stays behind
  return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

namespace {

// The Exec key's value: one quoted argument (inside quotes ", `, $ and \ take a backslash),
// a literal % doubled, then the string escapes of the desktop-entry format.
std::string DesktopExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

}  // namespace

std::string LaunchAtLoginEntryPath() {
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  return config + "/autostart/Pulsewright.desktop";
}

bool SetLaunchAtLogin(bool on) {
  const std::string entry = LaunchAtLoginEntryPath();
  if (entry.empty()) return false;
  if (!on) return RemoveFile(entry) || !FileExists(entry);
  const std::string program = ExecutablePath();
  if (program.empty()) return false;
  CreateFolders(FolderOf(entry));
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Pulsewright\n"
      "Exec=" +
      DesktopExecValue(program) +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  return WriteFileAtomically(entry, text);
}

}  // namespace pw::platform
