// The updater's files on Win32. The download folder and the installer get an access list of
// their own (SYSTEM, the Administrators and this user); nothing is opened through a reparse
// point (symbolic link or junction) it was not asked to follow; owners are compared as SIDs.
#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>

#include "platform/ipc.h"
#include "platform/update_files.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

using win32::Own;
using win32::UniqueHandle;
using win32::WidePath;

bool IsDirectory(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class Win32WriteOnlyFile final : public WriteOnlyFile {
 public:
  explicit Win32WriteOnlyFile(HANDLE h) : h_(h) {}
  bool Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
      DWORD n = 0;
      if (!h_ || !WriteFile(h_.get(), p, chunk, &n, nullptr) || n == 0) return false;
      p += n;
      size -= n;
    }
    return true;
  }
  bool Close() override {
    if (!h_) return true;
    const bool flushed = FlushFileBuffers(h_.get()) != 0;
    return CloseHandle(h_.release()) != 0 && flushed;
  }

 private:
  UniqueHandle h_;
};

class Win32ReadOnlyFile final : public ReadOnlyFile {
 public:
  explicit Win32ReadOnlyFile(HANDLE h) : h_(h) {}
  std::optional<std::size_t> Read(void* data, std::size_t size) override {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
    if (!ReadFile(h_.get(), data, want, &n, nullptr)) return std::nullopt;
    return static_cast<std::size_t>(n);
  }

 private:
  UniqueHandle h_;
};

// Opens a regular file for reading; a reparse point or a folder at the path is refused.
HANDLE OpenRegularForReading(const std::string& path) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

// Whether the owner of the object behind `h` is this process's user.
bool OwnedByCurrentUser(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  const bool mine = win32::IsCurrentUserSid(owner);
  LocalFree(sd);
  return mine;
}

// A handle on the entry itself (a reparse point is not followed), for its owner.
HANDLE OpenEntryForQuery(const std::wstring& path) {
  HANDLE h =
      CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

FolderEntry::Kind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderEntry::Kind::Symlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FolderEntry::Kind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FolderEntry::Kind::Other;
  return FolderEntry::Kind::File;
}

}  // namespace

std::optional<std::string> TempFolder() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  std::wstring dir(buf, n);
  if (!IsDirectory(dir)) return std::nullopt;
  std::string out = win32::CorePath(dir);
  while (out.size() > 3 && out.back() == '/') out.pop_back();
  return out;
}

bool CreatePrivateFolder(const std::string& path) {
  auto sd = win32::PrivateSecurityDescriptor();
  if (!sd) return false;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  return CreateDirectoryW(WidePath(path).c_str(), &sa) != 0;
}

bool RemoveUpdateFolder(const std::string& path) {
  return RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

bool RemoveUpdateFile(const std::string& path) {
  const std::wstring w = WidePath(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // A directory symbolic link or junction is removed as a folder entry, never entered.
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    return RemoveDirectoryW(w.c_str()) != 0;
  }
  return DeleteFileW(w.c_str()) != 0;
}

std::unique_ptr<WriteOnlyFile> CreateNewPrivateFile(const std::string& path) {
  auto sd = win32::PrivateSecurityDescriptor();
  if (!sd) return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd.get(), FALSE};
  // CREATE_NEW fails on any existing entry, a dangling symbolic link included.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32WriteOnlyFile>(h);
}

std::unique_ptr<ReadOnlyFile> OpenFileForReading(const std::string& path) {
  HANDLE h = OpenRegularForReading(path);
  if (!h) return nullptr;
  return std::make_unique<Win32ReadOnlyFile>(h);
}

bool ReadFilePieces(const std::string& path, std::size_t pieceSize,
                    const std::function<bool(const char* data, std::size_t size)>& piece) {
  auto file = OpenFileForReading(path);
  if (!file || pieceSize == 0) return false;
  std::string buffer(pieceSize, '\0');
  for (;;) {
    const auto n = file->Read(buffer.data(), buffer.size());
    if (!n) return false;
    if (*n == 0) return true;
    if (!piece(buffer.data(), *n)) return false;
  }
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  auto file = OpenFileForReading(path);
  if (!file) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    const auto n = file->Read(buffer, sizeof buffer);
    if (!n) return std::nullopt;
    if (*n == 0) return text;
    if (text.size() + *n > maxBytes) return std::nullopt;
    text.append(buffer, *n);
  }
}

std::vector<FolderEntry> ListFolderEntries(const std::string& path) {
  std::vector<FolderEntry> out;
  const std::wstring folder = WidePath(path);
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &fd,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry e{win32::Narrow(name), KindOf(fd.dwFileAttributes), false};
    if (auto h = Own(OpenEntryForQuery(folder + L"\\" + name)))
      e.ownedByCurrentUser = OwnedByCurrentUser(h.get());
    out.push_back(std::move(e));
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return out;
}

bool RemoveOwnedFolderOfFiles(const std::string& parent, const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
      name == "..") {
    return false;
  }
  const std::wstring folder = WidePath(parent) + L"\\" + win32::Widen(name);
  // Held open without FILE_SHARE_DELETE while we work: nobody can rename or replace the folder
  // under us, so what is checked is what is emptied.
  auto dir = Own(CreateFileW(folder.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(dir.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !OwnedByCurrentUser(dir.get())) {
    return false;
  }
  WIN32_FIND_DATAW fd{};
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &fd,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (KindOf(fd.dwFileAttributes) == FolderEntry::Kind::File) {
        DeleteFileW((folder + L"\\" + fd.cFileName).c_str());
      }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  dir.reset();
  return RemoveDirectoryW(folder.c_str()) != 0;
}

// The installer is started the way the shell starts a program: the "open" verb on the file with
// the arguments as its parameters, the window hidden, and the process handle asked for so that a
// start the shell only queued is not taken for one that happened.
bool StartDetachedProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  const std::wstring file = WidePath(argv[0]);
  std::wstring parameters;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (i > 1) parameters += L' ';
    parameters += win32::QuoteArgument(win32::Widen(argv[i]));
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || !info.hProcess) return false;
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace pw::platform
