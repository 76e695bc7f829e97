// Files and folders the persistence needs. Free functions, safe from any thread. Paths use "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pw::platform {

// Whole content of a regular file; nullopt when the file cannot be opened or read. The path
// must name the file itself: a symbolic link, a FIFO, a device or a folder there is refused at
// once, without following it and without waiting for a writer.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The same, for a file that must also belong to the running user (one planted by someone else
// in a folder they can write to is not taken as ours).
std::optional<std::string> ReadOwnFile(const std::string& path);

// Why ReadFileText gave no text.
enum class FileReadError {
  None,
  CannotOpen,      // missing, or no access
  NotRegularFile,  // a folder, FIFO, device or socket: refused without waiting on it
  TooLarge,        // more than the caller's limit (found before more than limit + 1 is read)
  ReadFailed,      // opened, but a read failed part way
  Stopped,         // ReadFileInPieces only: the caller's piece function asked to stop
};
struct FileText {
  std::string text;  // the whole file when `error` is None, else empty
  FileReadError error = FileReadError::None;
  bool ok() const { return error == FileReadError::None; }
};
// Whole content of a file a user named (a symbolic link is followed), at most `maxBytes`: the
// one read made before a file's text is parsed. The size is checked before reading, and the
// read stops one byte past the limit, so a file that grows meanwhile is still refused.
FileText ReadFileText(const std::string& path, std::uint64_t maxBytes);
// The same file read from start to end for a parser that takes its text piece by piece (a file
// too large to hold whole besides what is parsed from it): `piece` receives at most `pieceSize`
// bytes at a time and returns false to stop. None once the end is reached. With `acceptPipes`
// (a path the user named on the command line, such as /dev/stdin or a shell's <(...)), a pipe
// is read too, until its writer closes it.
FileReadError ReadFileInPieces(const std::string& path, std::size_t pieceSize,
                               const std::function<bool(std::string_view piece)>& piece,
                               bool acceptPipes = false);

// Appends `data` to the file at `path`, creating it (0600) when missing. False on failure.
bool AppendToFile(const std::string& path, std::string_view data);

// Replaces `path` with `data` so that at every moment the path names either the old file or
// the new one, whole: a temporary file beside it is written, flushed to disk and renamed over
// it, then the folder is flushed. New files are private to the user (0600). False on any
// failure, with the old file left as it was.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view data);

// Like WriteFileAtomically, but without flushing to disk: for a file rewritten several times a
// second that only outside readers look at. A symbolic link or FIFO at `path` is replaced, never
// followed.
bool WriteFileReplacing(const std::string& path, std::string_view data);

// Makes `to` hold what the regular file `from` holds, replacing any `to`: a second name for the
// same file where the file system allows it (the program replaces its files whole and never
// writes into them, so the two stay apart), else a copy written like WriteFileAtomically.
// False when `from` is not a regular file or nothing could be made.
bool CopyFileTo(const std::string& from, const std::string& to);

// What stands at the path of one of the program's own files in its data folder, for a user
// who keeps that file elsewhere (a synced folder) through a symbolic link.
struct OwnFileLink {
  enum class Kind {
    None,    // no symbolic link there (a file, nothing, or something the readers refuse)
    Follow,  // a link of the running user, in a folder only that user may change, naming a
             // regular file of that user: `target` (links resolved) is read and written
    Refuse,  // any other link: `reason` says why
  };
  Kind kind = Kind::None;
  std::string target;
  std::string reason;
};
OwnFileLink InspectOwnFileLink(const std::string& path);

bool FileExists(const std::string& path);
// Whether the path itself (not what a symbolic link there points at) is a regular file.
bool IsRegularFile(const std::string& path);
// Size in bytes; nullopt when missing.
std::optional<std::uint64_t> FileSize(const std::string& path);
// Creates one folder level (0700); true when it exists afterwards.
bool CreateFolder(const std::string& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& path);
// Renames `from` to `to`, copying and deleting when they lie on different file systems. Does
// not replace an existing `to`. False on failure.
[[nodiscard]] bool MoveFileTo(const std::string& from, const std::string& to);
// False when the file could not be removed (missing included).
bool RemoveFile(const std::string& path);

// Launch at login: the desktop's autostart entry for the running executable
// ($XDG_CONFIG_HOME/autostart/Pulsewright.desktop, default ~/.config/autostart) written when
// `on`, removed when not. False on failure.
[[nodiscard]] bool SetLaunchAtLogin(bool on);
// Path of that autostart entry.
std::string LaunchAtLoginEntryPath();

}  // namespace pw::platform
