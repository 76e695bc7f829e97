// Files and folders the persistence needs. Free functions, safe from any thread. Paths use "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw::platform {

// Whole content; nullopt when the file cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces `path` with `data` so that at every moment the path names either the old file or
// the new one, whole: a temporary file beside it is written, flushed to disk and renamed over
// it, then the folder is flushed. New files are private to the user (0600). False on any
// failure, with the old file left as it was.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view data);

bool FileExists(const std::string& path);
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
