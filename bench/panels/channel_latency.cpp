// Latency of a panel command, from SendPipeCommand in the sending thread to the request flag
// set by the server thread, and the cost of the pieces: a connection with its peer checks, and
// IsSameExecutable alone. The server runs in this process on a private runtime folder, as the
// main process's pipe server does.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "panels/panels.h"
#include "platform/ipc.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Print(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[static_cast<std::size_t>(q * (us.size() - 1))]; };
  std::printf("%-44s n=%zu  median %8.1f us  p99 %8.1f us  max %8.1f us\n", what, us.size(),
              at(0.5), at(0.99), us.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  char dirTemplate[] = "/tmp/pw-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  setenv("XDG_RUNTIME_DIR", dirTemplate, 1);

  pw::EngineState s;
  pw::CreateEngineEvents(s);
  {
    std::lock_guard lock(s.profilesMutex);
    s.profiles.push_back(pw::Profile{pw::kDefaultProfileName, "", {}});
  }
  std::thread server([&] { pw::PipeServerThread(s); });
  while (!pw::platform::ConnectIpc(pw::PipePath()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<double> command, connection, sameExe;
  int refused = 0;
  for (int i = 0; i < n; ++i) {
    s.reqAutoStart = false;
    const auto t0 = Clock::now();
    pw::SendPipeCommand("startSpammer", "");
    while (!s.reqAutoStart.load()) {
      if (Clock::now() - t0 > std::chrono::seconds(1)) break;  // a lost command shows as 1 s
    }
    command.push_back(Micros(Clock::now() - t0));
  }
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    auto c = pw::platform::ConnectIpc(pw::PipePath());
    const bool ok = c && c->PeerIsSameUser() && c->PeerIsSameExecutable();
    c.reset();
    const auto took = Clock::now() - t0;
    if (ok) connection.push_back(Micros(took));
    // Room for the server to take the connection, as between two commands of a panel.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!ok) ++refused;
  }
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    pw::IsSameExecutable(static_cast<int>(getpid()));
    sameExe.push_back(Micros(Clock::now() - t0));
  }

  std::printf("panel command channel, %d rounds each (target: command median under 2 ms)\n", n);
  Print("SendPipeCommand -> flag set in server", command);
  Print("connect + peer checks + close (client side)", connection);
  std::printf("%-44s %d of %d\n", "  refused (server queue full)", refused, n);
  Print("IsSameExecutable", sameExe);

  s.running = false;
  pw::SignalEvent(s.quitEvent);
  server.join();
  pw::CloseEngineEvents(s);
  std::filesystem::remove_all(dirTemplate);
  return 0;
}
