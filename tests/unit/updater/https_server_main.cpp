// The updater tests' loopback HTTPS server as a program of its own, for clients that are not
// in this process (the Windows build's HTTPS client under wine, from scripts/test-windows).
// Prints "port=N stall=M ca=FILE other=FILE" (a server answering /manifest.json, one that
// completes TLS and never answers, the CA of their certificate and an unrelated one), then
// serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "update_test_support.h"

int main() {
  pw::test::TestPki pki;
  if (!pki.ok) return 1;
  pw::test::TestHttpsServer server(pw::test::ServerMode::Https, pki);
  pw::test::TestHttpsServer stall(pw::test::ServerMode::HttpsStallAfterRequest, pki);
  if (!server.ok() || !stall.ok()) return 1;
  server.Route("/manifest.json",
               pw::test::HttpResponse(200, "OK", "{\"version\":\"9.9.9\"}\nsecond line\n"));
  std::printf("port=%d stall=%d ca=%s other=%s\n", server.port(), stall.port(), pki.caPem.c_str(),
              pki.otherCaPem.c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {}
  return 0;
}
