// Helpers for the updater tests: signing with the published TEST key, a throwaway CA and
// server certificate made with the openssl command, and a small HTTPS server on loopback.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xvfb.h"  // TempDir, RunCapture

namespace pw::test {

// Signs with tests/fixtures/update/TEST-KEY-private.pem.
class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;
  bool ok() const { return key_ != nullptr; }
  // r||s as 128 lower-case hex characters.
  std::string SignHex(const std::string& message) const;
  // The same kind of signature in DER, as hex.
  std::string SignDerHex(const std::string& message) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
};

// The test key's 72-byte public blob, as hex (tests/fixtures/update/test-key-public.hex).
std::string TestPublicKeyHex();

// A manifest for this build's tier (or `tier`) signed with the test key; `padTo` > 0 pads the
// text with blanks inside an ignored field until it is exactly that many bytes long. Without
// `sha256` the installer digest is a fixed made-up one.
struct SignedManifest {
  std::string tier, version, url, sha256, sig, text;
};
SignedManifest MakeSignedManifest(const TestSigner& signer, const std::string& version,
                                  const std::string& url, size_t padTo = 0,
                                  const std::string& tier = "", const std::string& sha256 = "");

// A CA and a server certificate for the configured web and API hosts, plus an unrelated CA.
struct TestPki {
  TempDir dir;
  std::string caPem, serverCertPem, serverKeyPem, otherCaPem;
  bool ok = false;
  TestPki();
};

// A raw HTTP/1.1 response; without a length the body ends when the connection closes.
std::string HttpResponse(int status, const std::string& reason, const std::string& body,
                         const std::string& extraHeaders = "", bool withLength = true);

enum class ServerMode {
  Https,                   // answers each request from its routes (404 for unknown paths)
  HttpsStallAfterRequest,  // completes TLS, reads the request, never answers
  StallBeforeHandshake,    // accepts TCP and never says a word
  PlainHttp,               // answers from its routes without TLS
};

class TestHttpsServer {
 public:
  TestHttpsServer(ServerMode mode, const TestPki& pki);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  void Route(const std::string& path, const std::string& rawResponse);
  // A 200 response whose body is `size` bytes of GeneratedBody, made while it is sent (so a
  // large body costs no memory); without a length the body ends when the connection closes.
  void RouteGenerated(const std::string& path, std::uint64_t size, bool withLength = true);
  // Serves `rawResponse` with its head at once and its body a few bytes at a time,
  // `bytesPerSecond` every second, until it is sent or the server stops.
  void RouteTrickled(const std::string& path, const std::string& rawResponse, int bytesPerSecond);
  // Responses on `path` send their head and the first `sendFirst` bytes of their body at once
  // and hold the rest back until ReleaseBodies (or the server stops): a test can act while a
  // transfer has started and cannot end yet.
  void HoldBody(const std::string& path, std::size_t sendFirst);
  void ReleaseBodies();
  // Request heads received so far, and connections accepted.
  std::vector<std::string> Requests();
  int Connections() const { return connections_.load(); }

 private:
  void Serve();
  void Handle(int fd);

  ServerMode mode_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int releasePipe_[2] = {-1, -1};  // readable once ReleaseBodies ran
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::map<std::string, std::string> routes_;  // guarded by mutex_
  struct Generated {
    std::uint64_t size = 0;
    bool withLength = true;
  };
  std::map<std::string, Generated> generated_;                   // guarded by mutex_
  std::map<std::string, std::pair<std::string, int>> trickled_;  // guarded by mutex_
  std::map<std::string, std::size_t> held_;                      // guarded by mutex_
  std::vector<std::string> requests_;                            // guarded by mutex_
  std::thread thread_;
};

// The bytes a generated route serves: a fixed 64 KiB block of noise, repeated. GeneratedBody
// holds them in memory (small sizes only); GeneratedSha256 hashes them without doing so.
std::string GeneratedBody(std::uint64_t size);
std::string GeneratedSha256(std::uint64_t size);
// Lower-case hex SHA-256 of a text.
std::string Sha256Hex(const std::string& data);

// Points the HTTPS client at `port` on loopback for the configured hosts, trusting `caPem`,
// and keeps any proxy from the environment out of the way.
void UseLoopbackServer(int port, const std::string& caPem);

}  // namespace pw::test
