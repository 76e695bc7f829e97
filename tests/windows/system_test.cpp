// The Win32 system tier: files and the atomic replace, wide-character paths, the environment,
// the single-instance mutex, the Run key, processes and the updater's files.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/update_files.h"
#include "win32_support.h"

namespace pw::platform {
namespace {

using test::Scratch;

std::wstring RegistryRunValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return L"<no key>";
  }
  wchar_t buf[2048];
  DWORD size = sizeof buf;
  DWORD type = 0;
  const LSTATUS rc =
      RegQueryValueExW(key, L"Pulsewright", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return L"<none>";
  if (type != REG_SZ) return L"<not REG_SZ>";
  return std::wstring(buf, size / sizeof(wchar_t) - 1);
}

std::wstring Wide(const std::string& s) {
  std::wstring w(s.size() * 2 + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                    static_cast<int>(w.size()));
  w.resize(static_cast<std::size_t>(n));
  return w;
}

TEST(Win32Files, AtomicReplaceKeepsOneWholeFileUnderEveryName) {
  Scratch dir;
  // Plain, with blanks, and outside the ANSI code page: the core's UTF-8 reaches Win32 whole.
  for (const std::string name : {"session.dat", "with blank.txt", "Prüfung-日本語.json"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    ASSERT_TRUE(WriteFileAtomically(path, std::string("second\0with nul", 15)));
    EXPECT_EQ(ReadWholeFile(path), std::string("second\0with nul", 15));
    EXPECT_EQ(FileSize(path), 15u);
    EXPECT_FALSE(FileExists(path + ".tmp"));
    // The name Win32 sees is the same file.
    EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST(Win32Files, FoldersMovesAndRemovals) {
  Scratch dir;
  const std::string deep = dir / "a/b/c";
  ASSERT_TRUE(CreateFolders(deep));
  EXPECT_TRUE(CreateFolder(deep));    // exists already: still true
  EXPECT_FALSE(ReadWholeFile(deep));  // a folder is not a file
  ASSERT_TRUE(WriteFileAtomically(deep + "/x", "x"));
  ASSERT_TRUE(WriteFileAtomically(dir / "y", "y"));
  EXPECT_FALSE(MoveFileTo(dir / "y", deep + "/x"));  // never replaces
  EXPECT_EQ(ReadWholeFile(deep + "/x"), "x");
  EXPECT_TRUE(MoveFileTo(dir / "y", deep + "/z"));
  EXPECT_FALSE(FileExists(dir / "y"));
  EXPECT_TRUE(RemoveFile(deep + "/z"));
  EXPECT_FALSE(RemoveFile(deep + "/z"));
  EXPECT_FALSE(ReadWholeFile(dir / "missing"));
  EXPECT_FALSE(FileSize(dir / "missing"));
}

TEST(Win32Files, LaunchAtLoginIsTheRunKeyValue) {
  ASSERT_TRUE(SetLaunchAtLogin(true));
  std::wstring expected = L"\"" + Wide(ExecutablePath()) + L"\"";
  for (wchar_t& c : expected) {
    if (c == L'/') c = L'\\';
  }
  EXPECT_EQ(RegistryRunValue(), expected);
  EXPECT_TRUE(SetLaunchAtLogin(false));
  EXPECT_EQ(RegistryRunValue(), L"<none>");
  EXPECT_TRUE(SetLaunchAtLogin(false));  // already off
}

TEST(Win32System, EnvironmentIsReadAndWrittenAsUtf8) {
  const char* name = "PW_WIN32_TEST_VARIABLE";
  UnsetEnv(name);
  EXPECT_FALSE(GetEnv(name));
  SetEnvIfUnset(name, "Grüße");
  EXPECT_EQ(GetEnv(name), "Grüße");
  SetEnvIfUnset(name, "other");  // set already: kept
  EXPECT_EQ(GetEnv(name), "Grüße");
  SetEnv(name, "replaced");
  EXPECT_EQ(GetEnv(name), "replaced");
  UnsetEnv(name);
  EXPECT_FALSE(GetEnv(name));
}

TEST(Win32System, ExecutableAndRuntimeFolder) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.find('\\'), std::string::npos);  // the core's separators
  EXPECT_EQ(ExecutableDir(), exe.substr(0, exe.rfind('/')));
  EXPECT_EQ(ExecutablePathOfProcess(static_cast<int>(GetCurrentProcessId())), exe);
  EXPECT_EQ(ExecutablePathOfProcess(0), "");
  const std::string run = RuntimeDir();
  ASSERT_FALSE(run.empty());
  EXPECT_TRUE(CreateFolder(run));
}

TEST(Win32System, SingleInstanceIsOneHolderAtATime) {
  const std::string name = "PulsewrightTest_" + std::to_string(GetCurrentProcessId());
  auto first = TryAcquireSingleInstance(name);
  ASSERT_TRUE(first);
  EXPECT_FALSE(TryAcquireSingleInstance(name));
  first.reset();
  EXPECT_TRUE(TryAcquireSingleInstance(name));
}

TEST(Win32Process, EndingAChildAsksFirstAndForcesAfterTheGraceTime) {
  struct Case {
    const char* mode;
    int graceMs;
    bool endsBeforeGrace;  // ended by the WM_CLOSE request rather than terminated
  };
  for (const Case c : {Case{"window", 5000, true}, Case{"stubborn", 300, false}}) {
    SCOPED_TRACE(c.mode);
    auto child = SpawnChild({test::ChildPath(), c.mode});
    ASSERT_TRUE(child);
    EXPECT_GT(child->Pid(), 0);
    EXPECT_EQ(ExecutablePathOfProcess(child->Pid()), test::ChildPath());
    // Give it time to make its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(child->HasEnded());
    const auto start = std::chrono::steady_clock::now();
    child->Terminate(c.graceMs);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(child->HasEnded());
    if (c.endsBeforeGrace) {
      EXPECT_LT(took, std::chrono::milliseconds(c.graceMs));
    } else {
      EXPECT_GE(took, std::chrono::milliseconds(c.graceMs));
    }
  }
  EXPECT_FALSE(SpawnChild({test::ChildPath() + ".missing"}));
  EXPECT_FALSE(SpawnChild({}));
}

TEST(Win32Process, ArgumentsArriveAsGiven) {
  Scratch dir;
  // What CommandLineToArgvW must read back from the quoted command line.
  const std::vector<std::string> args = {
      "plain", "with blank",  "quote\"inside", "trailing\\", "C:\\dir with\\", "back\\\\\"slashes",
      "",      "/VERYSILENT", "Grüße 日本",    "tab\there",
  };
  std::vector<std::string> argv = {test::ChildPath(), "args", dir / "out.txt"};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_TRUE(StartDetachedProcess(argv));
  std::optional<std::string> text;
  for (int i = 0; i < 100 && !(text = ReadWholeFile(dir / "out.txt")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  text = ReadWholeFile(dir / "out.txt");
  ASSERT_TRUE(text);
  std::string expected;
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(*text, expected);
  EXPECT_FALSE(StartDetachedProcess({dir / "no-such-program.exe"}));
}

TEST(Win32UpdateFiles, PrivateFilesAndTheStaleFolderSweep) {
  Scratch dir;
  const std::string folder = dir / "update-1";
  ASSERT_TRUE(CreatePrivateFolder(folder));
  EXPECT_FALSE(CreatePrivateFolder(folder));  // exists already
  const std::string file = folder + "/installer.exe";
  auto out = CreateNewPrivateFile(file);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->Write("MZ0123456789", 12));
  ASSERT_TRUE(out->Close());
  EXPECT_FALSE(CreateNewPrivateFile(file));  // never over an existing entry
  EXPECT_EQ(ReadSmallFile(file, 12), "MZ0123456789");
  EXPECT_FALSE(ReadSmallFile(file, 11));
  std::string pieces;
  EXPECT_TRUE(ReadFilePieces(file, 5, [&](const char* d, std::size_t n) {
    pieces += "[" + std::string(d, n) + "]";
    return true;
  }));
  EXPECT_EQ(pieces, "[MZ012][34567][89]");

  const auto entries = ListFolderEntries(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "update-1");
  EXPECT_EQ(entries[0].kind, FolderEntry::Kind::Directory);
  EXPECT_TRUE(entries[0].ownedByCurrentUser);

  EXPECT_FALSE(RemoveOwnedFolderOfFiles(dir.path(), "../update-1"));
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(RemoveOwnedFolderOfFiles(dir.path(), "update-1"));
  EXPECT_FALSE(FileExists(folder));
  const auto temp = TempFolder();
  ASSERT_TRUE(temp);
  EXPECT_NE(temp->back(), '/');
}

}  // namespace
}  // namespace pw::platform
