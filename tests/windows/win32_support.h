// Scratch folders and the helper process for the Win32 backend tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/system.h"
#include "platform/update_files.h"

namespace pw::test {

// A fresh folder under the temporary folder, removed with what is in it.
class Scratch {
 public:
  Scratch() {
    static std::atomic<int> counter{0};
    const auto temp = platform::TempFolder();
    path_ = temp.value_or(".") + "/pw-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~Scratch() { RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  // Wide calls: the tests make names outside the ANSI code page.
  static void RemoveTree(const std::string& dir) { RemoveTreeW(Wide(dir)); }
  static void RemoveTreeW(const std::wstring& dir) {
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((dir + L"/*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring p = dir + L"/" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTreeW(p);
        else
          DeleteFileW(p.c_str());
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
  }
  static std::wstring Wide(const std::string& s) {
    std::wstring w(s.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                      static_cast<int>(w.size()));
    w.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return w;
  }
  std::string path_;
};

inline std::string ChildPath() { return platform::ExecutableDir() + "/" PW_TEST_CHILD; }

}  // namespace pw::test
