// pw_fd_list: prints the numbers of the file descriptors this process was started with, in
// ascending order, separated by blanks (the one it opens to read the list is left out).
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <set>

int main() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 1;
  std::set<int> fds;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != dirfd(dir)) fds.insert(fd);
  }
  closedir(dir);
  const char* sep = "";
  for (int fd : fds) {
    std::printf("%s%d", sep, fd);
    sep = " ";
  }
  std::printf("\n");
  return 0;
}
