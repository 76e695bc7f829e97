// A session save into a full file system: the previous session stays whole and loadable, no
// half-written file is left behind, and the next save after space comes back succeeds. Runs on
// a tiny tmpfs mounted in a mount namespace of this test's own, so it needs the right to mount
// (root in a container); it is skipped with the reason otherwise.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "persistence/session.h"

namespace pw {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TinyFileSystem {
 public:
  // Empty reason: mounted.
  std::string Mount(const char* size) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mounts not private: ") + strerror(errno);
    char tmpl[] = "/tmp/pw-full-disk-XXXXXX";
    if (!mkdtemp(tmpl)) return std::string("no temp folder: ") + strerror(errno);
    dir_ = tmpl;
    const std::string options = std::string("size=") + size + ",mode=0700";
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("cannot mount a tmpfs: ") + strerror(errno);
    mounted_ = true;
    return {};
  }
  ~TinyFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  const std::string& dir() const { return dir_; }

  // Writes a filler file until the file system refuses more.
  void Fill() {
    std::FILE* f = std::fopen((dir_ + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string chunk(512, 'x');
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size()) {}
    std::fclose(f);
  }
  void Unfill() { std::filesystem::remove(dir_ + "/filler"); }

 private:
  std::string dir_;
  bool mounted_ = false;
};

TEST(FullDisk, SaveIntoAFullFileSystemLeavesThePreviousSessionIntact) {
  TinyFileSystem fs;
  if (const std::string why = fs.Mount("64k"); !why.empty()) GTEST_SKIP() << why;

  SessionStore store;
  store.path = fs.dir() + "/session.dat";
  EngineState s;
  ASSERT_TRUE(ApplySessionText(s, "SETTINGS:\nCURRENT:0\nPROFILE:Kept\n3,0.5,0,0,0,65,1,0\n"));
  ASSERT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  const std::string before = Slurp(store.path);
  ASSERT_FALSE(before.empty());

  fs.Fill();
  {
    MutexLock lock(s.profilesMutex);
    for (int i = 0; i < 1000; ++i) s.profiles[0].events.push_back(s.profiles[0].events[0]);
  }
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::WriteFailed);
  EXPECT_EQ(Slurp(store.path), before);
  EXPECT_FALSE(std::filesystem::exists(store.path + ".tmp")) << "half-written file left behind";
  EngineState loaded;
  ASSERT_TRUE(LoadSessionFrom(loaded, store.path));
  ASSERT_EQ(loaded.profiles.size(), 1u);
  EXPECT_EQ(loaded.profiles[0].events.size(), 1u);

  // Space again: the unsaved state is written by the next save.
  fs.Unfill();
  EXPECT_EQ(SaveSessionTo(s, store), SaveResult::Written);
  EngineState after;
  ASSERT_TRUE(LoadSessionFrom(after, store.path));
  EXPECT_EQ(after.profiles[0].events.size(), 1001u);
}

}  // namespace
}  // namespace pw
