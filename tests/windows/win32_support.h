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
  static void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd{};
    HANDLE h = FindFirstFileA((dir + "/*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        const std::string p = dir + "/" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(p);
        else DeleteFileA(p.c_str());
      } while (FindNextFileA(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
  }
  std::string path_;
};

inline std::string ChildPath() { return platform::ExecutableDir() + "/" PW_TEST_CHILD; }

}  // namespace pw::test
