#include "update_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "build_config.h"
#include "updater/updater.h"

namespace pw::test {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(PW_SOURCE_DIR) + "/tests/fixtures/update/" + name;
}

std::string ToHex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string SignDer(EVP_PKEY* key, const std::string& message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  std::string der(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  der.resize(len);
  return der;
}

bool Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return RunCapture(argv, &out, {}, 30000) == 0;
}

bool ReadAll(SSL* ssl, int fd, std::string& head) {
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n =
        ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(read(fd, buf, sizeof buf));
    if (n <= 0) return false;
    head.append(buf, static_cast<size_t>(n));
    if (!ssl && head.size() >= 4 && head.compare(0, 4, "GET ") != 0) return false;
  }
  return head.find("\r\n\r\n") != std::string::npos;
}

// False when the peer went away.
bool WriteAll(SSL* ssl, int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(data.size() - done, 65536));
    const int n = ssl ? SSL_write(ssl, data.data() + done, chunk)
                      : static_cast<int>(write(fd, data.data() + done, static_cast<size_t>(chunk)));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

const std::string& NoiseBlock() {
  static const std::string block = [] {
    std::string b(65536, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xFF);
    }
    return b;
  }();
  return block;
}

}  // namespace

std::string GeneratedBody(std::uint64_t size) {
  std::string out;
  const std::string& block = NoiseBlock();
  while (out.size() < size)
    out.append(block, 0, std::min<std::uint64_t>(block.size(), size - out.size()));
  return out;
}

std::string GeneratedSha256(std::uint64_t size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  const std::string& block = NoiseBlock();
  for (std::uint64_t done = 0; done < size;) {
    const std::uint64_t n = std::min<std::uint64_t>(block.size(), size - done);
    EVP_DigestUpdate(ctx.get(), block.data(), n);
    done += n;
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return ToHex(md, len);
}

std::string Sha256Hex(const std::string& data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return ToHex(md, len);
}

TestSigner::TestSigner() {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_file(Fixture("TEST-KEY-private.pem").c_str(), "r"), BIO_free);
  if (bio) key_ = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
}
TestSigner::~TestSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string TestSigner::SignDerHex(const std::string& message) const {
  const std::string der = SignDer(static_cast<EVP_PKEY*>(key_), message);
  return ToHex(reinterpret_cast<const unsigned char*>(der.data()), der.size());
}

std::string TestSigner::SignHex(const std::string& message) const {
  const std::string der = SignDer(static_cast<EVP_PKEY*>(key_), message);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
      d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())), ECDSA_SIG_free);
  if (!sig) return {};
  unsigned char rs[64];
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs + 32, 32) != 32) {
    return {};
  }
  return ToHex(rs, sizeof rs);
}

std::string TestPublicKeyHex() {
  std::string hex = ReadFile(Fixture("test-key-public.hex"));
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex;
}

SignedManifest MakeSignedManifest(const TestSigner& signer, const std::string& version,
                                  const std::string& url, size_t padTo, const std::string& tier,
                                  const std::string& sha256) {
  SignedManifest m;
  m.tier = tier.empty() ? build::kTier : tier;
  m.version = version;
  m.url = url;
  m.sha256 =
      sha256.empty() ? "9b74c9897bac770ffc029102a200c5de2b1c6e1e1f5d4a9e8c3b2a1908f7e6d5" : sha256;
  m.sig = signer.SignHex(SignedManifestMessage(m.tier, m.version, m.sha256, m.url));
  const std::string head = "{\"tier\":\"" + m.tier + "\",\"version\":\"" + m.version +
                           "\",\"url\":\"" + m.url + "\",\"sha256\":\"" + m.sha256 +
                           "\",\"sig\":\"" + m.sig + "\"";
  m.text = head + "}";
  if (padTo > 0) {
    const std::string open = ",\"pad\":\"";
    const std::string close = "\"}";
    const size_t fixed = head.size() + open.size() + close.size();
    if (padTo >= fixed) m.text = head + open + std::string(padTo - fixed, ' ') + close;
  }
  return m;
}

TestPki::TestPki() {
  const std::string d = dir.path() + "/";
  caPem = d + "ca.pem";
  otherCaPem = d + "other-ca.pem";
  serverCertPem = d + "server.pem";
  serverKeyPem = d + "server.key";
  WriteFile(d + "ext.cnf", "subjectAltName=DNS:" + std::string(build::kWebHost) +
                               ",DNS:" + build::kApiHost +
                               "\nbasicConstraints=CA:FALSE\n"
                               "extendedKeyUsage=serverAuth\n");
  auto makeCa = [&](const std::string& name, const std::string& cn) {
    return Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", d + name + ".key", "-out", d + name + ".pem", "-subj",
                    "/CN=" + cn, "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  };
  ok = makeCa("ca", "Pulsewright Test CA") && makeCa("other-ca", "Unrelated Test CA") &&
       Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", serverKeyPem, "-out", d + "server.csr", "-subj",
                "/CN=" + std::string(build::kWebHost)}) &&
       Openssl({"x509", "-req", "-in", d + "server.csr", "-CA", caPem, "-CAkey", d + "ca.key",
                "-CAcreateserial", "-out", serverCertPem, "-days", "2", "-extfile", d + "ext.cnf"});
}

std::string HttpResponse(int status, const std::string& reason, const std::string& body,
                         const std::string& extraHeaders, bool withLength) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  r += "Content-Type: application/json\r\nConnection: close\r\n" + extraHeaders;
  if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

TestHttpsServer::TestHttpsServer(ServerMode mode, const TestPki& pki) : mode_(mode) {
  // A client that gives up mid-response must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  if (pipe(stopPipe_) != 0) return;
  if (pipe2(releasePipe_, O_CLOEXEC) != 0) return;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ctx_ = ctx;
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, pki.serverCertPem.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, pki.serverKeyPem.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TestHttpsServer::~TestHttpsServer() {
  if (stopPipe_[1] >= 0) {
    const char c = 1;
    (void)!write(stopPipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  for (int fd : stopPipe_) {
    if (fd >= 0) close(fd);
  }
  for (int fd : releasePipe_) {
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TestHttpsServer::Route(const std::string& path, const std::string& rawResponse) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = rawResponse;
}

void TestHttpsServer::RouteGenerated(const std::string& path, std::uint64_t size, bool withLength) {
  std::lock_guard<std::mutex> lock(mutex_);
  generated_[path] = Generated{size, withLength};
}

void TestHttpsServer::RouteTrickled(const std::string& path, const std::string& rawResponse,
                                    int bytesPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  trickled_[path] = {rawResponse, bytesPerSecond > 0 ? bytesPerSecond : 1};
}

void TestHttpsServer::HoldBody(const std::string& path, std::size_t sendFirst) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[path] = sendFirst;
}

void TestHttpsServer::ReleaseBodies() {
  const char c = 1;
  if (releasePipe_[1] >= 0) (void)!write(releasePipe_[1], &c, 1);
}

std::vector<std::string> TestHttpsServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TestHttpsServer::Serve() {
  std::vector<int> held;  // connections a stalling server keeps open until it stops
  for (;;) {
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) break;
    if (!(fds[1].revents & POLLIN)) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    if (mode_ == ServerMode::StallBeforeHandshake) {
      held.push_back(fd);
      continue;
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Handle(fd);
    close(fd);
  }
  for (int fd : held) close(fd);
}

void TestHttpsServer::Handle(int fd) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (mode_ != ServerMode::PlainHttp) {
    ssl.reset(SSL_new(static_cast<SSL_CTX*>(ctx_)));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) return;
  }
  std::string head;
  if (!ReadAll(ssl.get(), fd, head)) {
    // Like any HTTP server, answer bytes that are not HTTP (a TLS hello) at once.
    if (!ssl && !head.empty()) WriteAll(nullptr, fd, HttpResponse(400, "Bad Request", ""));
    return;
  }
  head.resize(head.find("\r\n\r\n"));
  std::string response;
  bool hold = false;
  std::size_t sendFirst = 0;
  Generated generated;
  bool isGenerated = false;
  int trickleRate = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(head);
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    const std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    if (auto h = held_.find(path); h != held_.end()) {
      hold = true;
      sendFirst = h->second;
    }
    if (auto t = trickled_.find(path); t != trickled_.end()) {
      response = t->second.first;
      trickleRate = t->second.second;
    } else if (auto g = generated_.find(path); g != generated_.end()) {
      generated = g->second;
      isGenerated = true;
      response =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
          "Connection: close\r\n";
      if (generated.withLength)
        response += "Content-Length: " + std::to_string(generated.size) + "\r\n";
      response += "\r\n";
    } else {
      auto it = routes_.find(path);
      response = it != routes_.end() ? it->second : HttpResponse(404, "Not Found", "not here");
    }
  }
  if (mode_ == ServerMode::HttpsStallAfterRequest) {
    pollfd stop{stopPipe_[0], POLLIN, 0};
    poll(&stop, 1, -1);
    return;
  }
  if (trickleRate > 0) {
    // The head at once, then the body one byte at a time, evenly spread; a stop of the server
    // ends it between two bytes.
    const std::size_t bodyAt = response.find("\r\n\r\n");
    const std::size_t headSize = bodyAt == std::string::npos ? 0 : bodyAt + 4;
    if (!WriteAll(ssl.get(), fd, std::string_view(response).substr(0, headSize))) return;
    for (char c : std::string_view(response).substr(headSize)) {
      pollfd stop{stopPipe_[0], POLLIN, 0};
      if (poll(&stop, 1, 1000 / trickleRate) != 0) return;
      if (!WriteAll(ssl.get(), fd, std::string_view(&c, 1))) return;
    }
    if (ssl) SSL_shutdown(ssl.get());
    return;
  }
  if (hold) {
    const std::size_t bodyAt = response.find("\r\n\r\n");
    const std::size_t headSize = bodyAt == std::string::npos ? response.size() : bodyAt + 4;
    const std::size_t first = std::min(response.size(), headSize + sendFirst);
    if (!WriteAll(ssl.get(), fd, std::string_view(response).substr(0, first))) return;
    pollfd wait[2] = {{stopPipe_[0], POLLIN, 0}, {releasePipe_[0], POLLIN, 0}};
    if (poll(wait, 2, -1) < 0 || wait[0].revents) return;
    response.erase(0, first);
  }
  if (!WriteAll(ssl.get(), fd, response)) return;
  if (isGenerated) {
    const std::string& block = NoiseBlock();
    for (std::uint64_t sent = 0; sent < generated.size;) {
      const std::uint64_t n = std::min<std::uint64_t>(block.size(), generated.size - sent);
      if (!WriteAll(ssl.get(), fd, std::string_view(block.data(), n))) return;
      sent += n;
    }
  }
  if (ssl) SSL_shutdown(ssl.get());
}

void UseLoopbackServer(int port, const std::string& caPem) {
  const std::string target = ":443:127.0.0.1:" + std::to_string(port);
  const std::string connectTo =
      std::string(build::kWebHost) + target + "," + build::kApiHost + target;
  setenv("PULSEWRIGHT_TEST_CONNECT_TO", connectTo.c_str(), 1);
  setenv("PULSEWRIGHT_TEST_CA", caPem.c_str(), 1);
  for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy"}) {
    unsetenv(v);
  }
}

}  // namespace pw::test
