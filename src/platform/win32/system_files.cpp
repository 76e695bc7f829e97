// Files on Win32: UTF-8 paths widened at the edge; the atomic replace is a flushed temporary
// file moved over the target with MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH).
#include <windows.h>

#include <algorithm>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/system.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

using win32::Own;
using win32::WidePath;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Pulsewright";

bool WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(data.size() > (1u << 30) ? (1u << 30) : data.size());
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

bool IsDirectoryPath(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  auto h = Own(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  std::string out;
  out.reserve((static_cast<std::size_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  char buf[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

FileText ReadFileText(const std::string& path, std::uint64_t maxBytes) {
  auto fail = [](FileReadError why) { return FileText{{}, why}; };
  auto h = Own(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return fail(IsDirectoryPath(WidePath(path)) ? FileReadError::NotRegularFile
                                                : FileReadError::CannotOpen);
  // A pipe, console or device opens like a file but is not one; a read could wait forever.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return fail(FileReadError::NotRegularFile);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return fail(FileReadError::ReadFailed);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(FileReadError::NotRegularFile);
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return fail(FileReadError::TooLarge);
  FileText out;
  try {
    out.text.resize(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    for (;;) {
      if (have == out.text.size()) {
        if (have > maxBytes) return fail(FileReadError::TooLarge);
        out.text.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(maxBytes + 1, static_cast<std::uint64_t>(have) * 2 + 4096)));
      }
      const std::size_t room = out.text.size() - have;
      DWORD n = 0;
      if (!ReadFile(h.get(), out.text.data() + have,
                    static_cast<DWORD>(room > (1u << 30) ? (1u << 30) : room), &n, nullptr)) {
        return fail(FileReadError::ReadFailed);
      }
      if (n == 0) break;
      have += n;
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
  auto h = Own(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    return IsDirectoryPath(WidePath(path)) ? FileReadError::NotRegularFile
                                           : FileReadError::CannotOpen;
  }
  const DWORD type = GetFileType(h.get());
  const bool pipe = acceptPipes && type == FILE_TYPE_PIPE;
  if (type != FILE_TYPE_DISK && !pipe) return FileReadError::NotRegularFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!pipe && !GetFileInformationByHandle(h.get(), &info)) return FileReadError::ReadFailed;
  if (!pipe && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return FileReadError::NotRegularFile;
  if (pieceSize == 0) return FileReadError::ReadFailed;
  const DWORD chunk = static_cast<DWORD>(pieceSize > (1u << 30) ? (1u << 30) : pieceSize);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
  if (!buffer) return FileReadError::ReadFailed;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer.get(), chunk, &n, nullptr)) {
      // A pipe whose writer closed ends the text.
      if (pipe && GetLastError() == ERROR_BROKEN_PIPE) return FileReadError::None;
      return FileReadError::ReadFailed;
    }
    if (n == 0) return FileReadError::None;
    if (!piece(std::string_view(buffer.get(), n))) return FileReadError::Stopped;
  }
}

bool AppendToFile(const std::string& path, std::string_view data) {
  auto h = Own(CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h && WriteAll(h.get(), data);
}

// Windows keeps no owner a user could plant a file under in the user's own folders the way a
// shared Unix folder allows; the file is read as it is.
std::optional<std::string> ReadOwnFile(const std::string& path) { return ReadWholeFile(path); }

bool WriteFileAtomically(const std::string& path, std::string_view data) {
  // One fixed name beside the target, as on every system: a save killed half-way leaves at
  // most this one stale file, which the next save replaces.
  const std::wstring temp = WidePath(path + ".tmp");
  const std::wstring target = WidePath(path);
  if (IsDirectoryPath(target)) return false;
  DeleteFileW(temp.c_str());
  {
    auto h = Own(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    if (!WriteAll(h.get(), data) || !FlushFileBuffers(h.get())) {
      h.reset();
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  // A reader that has the target open (this program's own readers share it for deletion, but
  // a virus scanner or indexer may not) makes the replace fail for the moment it holds it:
  // try again for a little while before giving up.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD err = GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt >= 200) break;
    Sleep(attempt < 20 ? 0 : 1);
  }
  DeleteFileW(temp.c_str());
  return false;
}

bool WriteFileReplacing(const std::string& path, std::string_view data) {
  return WriteFileAtomically(path, data);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  if (!IsRegularFile(from)) return false;
  const std::wstring temp = WidePath(to + ".tmp");
  DeleteFileW(temp.c_str());
  if (!CopyFileW(WidePath(from).c_str(), temp.c_str(), TRUE)) return false;
  if (MoveFileExW(temp.c_str(), WidePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  DeleteFileW(temp.c_str());
  return false;
}

bool IsRegularFile(const std::string& path) {
  const DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The data folder's files are never links the program made; a reparse point there is read
// and replaced like the readers and writers already do.
OwnFileLink InspectOwnFileLink(const std::string&) { return {}; }

bool FileExists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &d)) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool CreateFolder(const std::string& path) {
  const std::wstring w = WidePath(path);
  if (CreateDirectoryW(w.c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectoryPath(w);
}

bool CreateFolders(const std::string& path) {
  // Every prefix that ends before a separator, skipping a drive ("C:") or share root.
  for (std::size_t cut = path.find_first_of("/\\", 1); cut != std::string::npos;
       cut = path.find_first_of("/\\", cut + 1)) {
    const std::string prefix = path.substr(0, cut);
    if (prefix.empty() || prefix.back() == ':' || prefix == "/" || prefix == "\\") continue;
    CreateFolder(prefix);
  }
  return CreateFolder(path);
}

bool MoveFileTo(const std::string& from, const std::string& to) {
  if (FileExists(to)) return false;
  // COPY_ALLOWED: another volume is copied and the original deleted, by the system.
  return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                     MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

std::string LaunchAtLoginEntryPath() {
  return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Pulsewright";
}

bool SetLaunchAtLogin(bool on) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LSTATUS rc;
  if (on) {
    const std::string program = ExecutablePath();
    if (program.empty()) {
      RegCloseKey(key);
      return false;
    }
    const std::wstring value = L"\"" + WidePath(program) + L"\"";
    rc = RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  } else {
    rc = RegDeleteValueW(key, kRunValue);
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace pw::platform
