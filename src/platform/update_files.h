// Files, folders and the process start the updater needs: the private download folder, the
// installer written once, the stale-folder sweep and the installer launch.
//
// Free functions and file objects; the functions are safe from any thread, a file object
// belongs to one thread at a time. Paths use "/". Nothing here follows a symbolic link it was
// not asked to (the temporary folder itself may be one). Failures come back as false or nullopt.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw::platform {

// The user's temporary folder, without a trailing "/": $TMPDIR when it is an absolute path of an
// existing directory, else "/tmp". nullopt when that is not a directory either.
std::optional<std::string> TempFolder();

// Creates one folder with mode 0700 (nothing wider, whatever the umask). False when the name
// exists already (of any kind) or the folder cannot be made.
[[nodiscard]] bool CreatePrivateFolder(const std::string& path);
// Removes an empty folder; false otherwise.
bool RemoveUpdateFolder(const std::string& path);
// Removes a file (or a symbolic link itself, never its target); false when nothing was removed.
bool RemoveUpdateFile(const std::string& path);

// A file opened for writing only.
class WriteOnlyFile {
 public:
  virtual ~WriteOnlyFile() = default;  // closes the file if still open
  // Writes all of `data`; false on a short or failed write.
  virtual bool Write(const void* data, std::size_t size) = 0;
  // False when the data could not be committed (a failed close).
  virtual bool Close() = 0;
};
// Creates `path` with mode 0700 only when no entry of that name exists (a symbolic link there
// counts as existing). Null on failure.
std::unique_ptr<WriteOnlyFile> CreateNewPrivateFile(const std::string& path);

// A file opened for reading only.
class ReadOnlyFile {
 public:
  virtual ~ReadOnlyFile() = default;
  // Up to `size` bytes from the current position; 0 at the end; nullopt on failure.
  virtual std::optional<std::size_t> Read(void* data, std::size_t size) = 0;
};
// Opens a regular file for reading (a symbolic link at `path` is refused). Null on failure.
std::unique_ptr<ReadOnlyFile> OpenFileForReading(const std::string& path);

// Reads a regular file from start to end in pieces of at most `pieceSize` bytes. False when it
// cannot be opened or read, or when `piece` returns false.
bool ReadFilePieces(const std::string& path, std::size_t pieceSize,
                    const std::function<bool(const char* data, std::size_t size)>& piece);

// Whole content of a regular file of at most `maxBytes`; nullopt when missing, not a regular
// file, larger, or unreadable.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes);

// One entry of a folder, described without following it.
struct FolderEntry {
  enum class Kind { Directory, File, Symlink, Other };
  std::string name;
  Kind kind = Kind::Other;
  // Whether the entry itself belongs to the user this process runs as (false when its owner
  // cannot be read). What "the user" is belongs to the system: a uid, a SID.
  bool ownedByCurrentUser = false;
};
// The entries of a folder except "." and ".."; empty when it cannot be read.
std::vector<FolderEntry> ListFolderEntries(const std::string& path);

// Removes the folder `name` inside `parent` when it is a directory (not a symbolic link) that
// belongs to the user this process runs as: the regular files directly inside are deleted,
// everything else in it is left (and then so is the folder). The checks are made on the opened
// folder itself, so an entry swapped for something else after it was listed is not followed.
// True when the folder is gone.
bool RemoveOwnedFolderOfFiles(const std::string& parent, const std::string& name);

// Starts argv[0] (a path: no shell, no PATH search) with argv as its arguments and the program's
// environment, in a session of its own, so that it outlives this process; it is not waited for.
// It gets the standard streams and no other descriptor of this process.
// False when it could not be started (including a file that cannot be executed).
[[nodiscard]] bool StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace pw::platform
