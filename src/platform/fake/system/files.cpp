// Files of the in-memory system tier: a map of paths to contents and a set of folders. A file
// can only be written into a folder that exists, as on a real file system.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "platform/files.h"

namespace pw::platform {
namespace {

struct Tree {
  std::mutex mutex;
  std::map<std::string, std::string> files;  // guarded by mutex
  std::set<std::string> folders{"/"};        // guarded by mutex
};

Tree& Fs() {
  static Tree t;
  return t;
}

std::string Parent(const std::string& path) {
  const std::size_t at = path.find_last_of('/');
  if (at == std::string::npos) return ".";
  return at == 0 ? "/" : path.substr(0, at);
}

// Called with the lock held. "." (a relative path's folder) always exists.
bool FolderExists(const Tree& t, const std::string& path) {
  return path == "." || t.folders.count(path) > 0;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  auto it = t.files.find(path);
  if (it == t.files.end()) return std::nullopt;
  return it->second;
}

FileText ReadFileText(const std::string& path, std::uint64_t maxBytes) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  if (t.folders.count(path)) return {{}, FileReadError::NotRegularFile};
  auto it = t.files.find(path);
  if (it == t.files.end()) return {{}, FileReadError::CannotOpen};
  if (it->second.size() > maxBytes) return {{}, FileReadError::TooLarge};
  return {it->second, FileReadError::None};
}

FileReadError ReadFileInPieces(const std::string& path, std::size_t pieceSize,
                               const std::function<bool(std::string_view piece)>& piece,
                               bool /*acceptPipes: the in-memory tree has none*/) {
  FileText file = ReadFileText(path, UINT64_MAX);
  if (!file.ok()) return file.error;
  if (pieceSize == 0) return FileReadError::ReadFailed;
  // Handed out of the lock, from a copy: the piece function may touch the files itself.
  for (std::size_t at = 0; at < file.text.size(); at += pieceSize) {
    if (!piece(std::string_view(file.text).substr(at, pieceSize))) return FileReadError::Stopped;
  }
  return FileReadError::None;
}

bool AppendToFile(const std::string& path, std::string_view data) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  if (!FolderExists(t, Parent(path)) || t.folders.count(path)) return false;
  t.files[path] += data;
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  if (!FolderExists(t, Parent(path)) || t.folders.count(path)) return false;
  // One assignment under the lock: a reader sees the old content or the new, never a mix.
  t.files[path] = std::string(data);
  return true;
}

bool FileExists(const std::string& path) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  return t.files.count(path) > 0 || t.folders.count(path) > 0;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  auto it = t.files.find(path);
  if (it == t.files.end()) return std::nullopt;
  return it->second.size();
}

bool CreateFolder(const std::string& path) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  if (t.files.count(path) || !FolderExists(t, Parent(path))) return false;
  t.folders.insert(path);
  return true;
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  const std::string parent = Parent(path);
  if (parent != path && parent != "." && !FileExists(parent) && !CreateFolders(parent))
    return false;
  return CreateFolder(path);
}

bool MoveFileTo(const std::string& from, const std::string& to) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  auto it = t.files.find(from);
  if (it == t.files.end() || t.files.count(to) || t.folders.count(to) ||
      !FolderExists(t, Parent(to))) {
    return false;
  }
  t.files[to] = std::move(it->second);
  t.files.erase(from);
  return true;
}

bool RemoveFile(const std::string& path) {
  Tree& t = Fs();
  std::lock_guard lock(t.mutex);
  return t.files.erase(path) > 0;
}

}  // namespace pw::platform
