// Temporary folders, environment overrides and a folder nobody may write to, for the
// persistence tests.
#pragma once

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <random>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace pw::test {

class ScratchDir {
 public:
  ScratchDir() {
#ifdef _WIN32
    std::random_device rd;
    for (;;) {
      std::filesystem::path p =
          std::filesystem::temp_directory_path() / ("pw-persist-" + std::to_string(rd()));
      if (std::filesystem::create_directory(p)) {
        path_ = p.generic_string();
        break;
      }
    }
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "pw-persist-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
#endif
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(name, value);
  }
  ~EnvOverride() { Set(name_, old_); }

 private:
  static void Set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The program reads the process environment; the C runtime's copy is kept in step.
    _putenv_s(name, value ? value->c_str() : "");
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
#else
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

#ifdef _WIN32
// The file's identity; on Windows the index the file system keeps for it.
inline std::uint64_t Inode(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}
#else
inline ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
#endif

// A folder in which no file can be created or renamed, even by root (which ignores the mode):
// the mode is tried first, then the immutable attribute. False when neither works here.
class LockedDir {
 public:
  explicit LockedDir(std::string path) : path_(std::move(path)) {
    chmod(path_.c_str(), 0500);
    if (!Writable()) {
      locked_ = true;
      return;
    }
    immutable_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
    locked_ = !Writable();
  }
  ~LockedDir() {
    if (immutable_) std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
    chmod(path_.c_str(), 0700);
  }
  bool locked() const { return locked_; }

 private:
  bool Writable() const {
    const std::string probe = path_ + "/.probe";
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (!f) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
  }
  std::string path_;
  bool immutable_ = false;
  bool locked_ = false;
};

}  // namespace pw::test
