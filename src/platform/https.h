// HTTPS GET for the updater.
//
// HttpsGet is safe from any thread; each call uses its own connection and releases it before
// returning. Only HTTPS is spoken, the server certificate and host name are always checked,
// redirects are never followed. In testing builds only, two environment variables let tests
// serve the configured host names from loopback: PULSEWRIGHT_TEST_CA (a PEM file of the CAs to
// trust instead of the system's) and PULSEWRIGHT_TEST_CONNECT_TO (comma-separated
// "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries, connecting there while still checking HOST).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pw::platform {

struct HttpsSettings {
  std::string userAgent;
  // Applies to each of name resolution + connect (with the TLS handshake), and to any stretch
  // of the transfer slower than `minBytesPerSecond`: a server that trickles a byte now and then
  // is given up as one that says nothing.
  int timeoutMs = 10000;
  long minBytesPerSecond = 1;
  // The whole request, from the first step to the last byte; 0: no limit beyond the above.
  int totalTimeoutMs = 0;
  // Asked while the call waits (also during name resolution, connect and a stalled transfer,
  // at least about once a second); false abandons the transfer with Stopped. Empty: never.
  std::function<bool()> keepGoing;
};

// Receives one response as it arrives. Returning false from either call stops the transfer.
class HttpsReceiver {
 public:
  virtual ~HttpsReceiver() = default;
  // Once, before any body bytes (or after the transfer when the body is empty): the status
  // code and the announced Content-Length, 0 when none was announced.
  virtual bool OnResponse(int status, std::uint64_t contentLength) = 0;
  virtual bool OnBody(const char* data, std::size_t size) = 0;
};

enum class HttpsOutcome {
  Completed,  // the whole response arrived and the receiver accepted every part of it
  Stopped,    // the receiver returned false, or keepGoing did
  Failed,     // network, TLS, certificate, time-out or protocol failure
};

// GET `path` (with its query, if any) from https://host:port. `host` is a name or an IPv4
// address, or an IPv6 address in brackets.
HttpsOutcome HttpsGet(const std::string& host, int port, const std::string& path,
                      const HttpsSettings& settings, HttpsReceiver& receiver);

}  // namespace pw::platform
