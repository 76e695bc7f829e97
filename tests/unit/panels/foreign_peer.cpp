// Another program on the channel's socket, for the channel tests:
//   foreign_peer client PATH MESSAGE  connects, sends MESSAGE, then waits until the server
//                                     closes the connection; prints "closed".
//   foreign_peer server PATH          listens at PATH, takes one client and prints what it
//                                     received ("<nothing>" when the client sent nothing).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[2], sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  if (fd < 0) return 2;
  if (mode == "client" && argc >= 4) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
    send(fd, argv[3], std::strlen(argv[3]), MSG_NOSIGNAL);
    char buf[16];
    pollfd p{fd, POLLIN, 0};
    // A server that closes with our message unread resets the connection.
    if (poll(&p, 1, 5000) == 1 && recv(fd, buf, sizeof buf, 0) <= 0) std::printf("closed\n");
    return 0;
  }
  if (mode == "server") {
    unlink(argv[2]);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) return 3;
    std::printf("listening\n");
    std::fflush(stdout);
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0) return 3;
    char buf[1024];
    pollfd p{c, POLLIN, 0};
    ssize_t n = 0;
    if (poll(&p, 1, 5000) == 1) n = recv(c, buf, sizeof buf, 0);
    if (n > 0) {
      std::printf("%.*s\n", static_cast<int>(n), buf);
    } else {
      std::printf("<nothing>\n");
    }
    unlink(argv[2]);
    return 0;
  }
  return 2;
}
