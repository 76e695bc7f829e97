// HTTPS GET with WinHTTP. Time-outs are set on the request handle (WinHttpSetTimeouts and the
// response time-out there too): set on the session only, they do not bound a stalled
// handshake everywhere. Redirects are never followed. keepGoing is asked between the steps and
// between the pieces of the body; a blocked call cannot be interrupted from outside, so a
// stalled step ends by its time-out.
//
// Testing builds only: PULSEWRIGHT_TEST_CA names a PEM file of CAs to trust instead of the
// system's. The system's unknown-CA verdict is then waived, and the program checks the chain
// itself: the server's chain must end at one of those CAs with no other fault, and the name must
// match the host asked for. PULSEWRIGHT_TEST_CONNECT_TO redirects the connection as on Linux.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <vector>

#include "build_config.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/system.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

using win32::Widen;

struct InternetCloser {
  void operator()(HINTERNET h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using UniqueInternet = std::unique_ptr<void, InternetCloser>;

struct StoreCloser {
  void operator()(HCERTSTORE s) const {
    if (s) CertCloseStore(s, 0);
  }
};
using UniqueStore = std::unique_ptr<void, StoreCloser>;

struct CertFreer {
  void operator()(const CERT_CONTEXT* c) const {
    if (c) CertFreeCertificateContext(c);
  }
};
using UniqueCert = std::unique_ptr<const CERT_CONTEXT, CertFreer>;

struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* c) const {
    if (c) CertFreeCertificateChain(c);
  }
};
using UniqueChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

struct Target {
  std::string host;
  int port = 0;
};

struct TestOverrides {
  UniqueStore trusted;  // null: the system's roots
  std::optional<Target> connectTo;
};

// A memory store of the PEM file's certificates; null when none could be read.
UniqueStore LoadPemStore(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (!text) return nullptr;
  UniqueStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) return nullptr;
  int added = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  for (std::size_t at = text->find(begin); at != std::string::npos; at = text->find(begin, at)) {
    const std::size_t stop = text->find(end, at);
    if (stop == std::string::npos) break;
    const std::string pem = text->substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                             nullptr, &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                               CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
          CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_ALWAYS, nullptr)) {
        ++added;
      }
    }
    at = stop + end.size();
  }
  return added > 0 ? std::move(store) : nullptr;
}

TestOverrides ReadTestOverrides(const std::string& host, int port) {
  TestOverrides o;
#if PULSEWRIGHT_TESTING
  if (auto ca = GetEnv("PULSEWRIGHT_TEST_CA")) o.trusted = LoadPemStore(*ca);
  if (auto list = GetEnv("PULSEWRIGHT_TEST_CONNECT_TO")) {
    std::size_t start = 0;
    while (start <= list->size()) {
      std::size_t stop = list->find(',', start);
      if (stop == std::string::npos) stop = list->size();
      const std::string entry = list->substr(start, stop - start);
      start = stop + 1;
      // HOST:PORT:CONNECT-HOST:CONNECT-PORT
      const std::size_t a = entry.find(':');
      const std::size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
      const std::size_t c = entry.rfind(':');
      if (a == std::string::npos || b == std::string::npos || c <= b) continue;
      if (entry.substr(0, a) != host || entry.substr(a + 1, b - a - 1) != std::to_string(port)) {
        continue;
      }
      o.connectTo = Target{entry.substr(b + 1, c - b - 1), std::atoi(entry.c_str() + c + 1)};
      break;
    }
  }
#else
  (void)host;
  (void)port;
#endif
  return o;
}

// The server's chain ends at one of `trusted`, has no fault beyond the root being unknown to
// the system, and names `host`.
bool ChainEndsAtTrusted(HINTERNET request, HCERTSTORE trusted, const std::string& host) {
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw) {
    return false;
  }
  UniqueCert server(raw);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  const CERT_CHAIN_CONTEXT* chainRaw = nullptr;
  if (!CertGetCertificateChain(nullptr, server.get(), nullptr, trusted, &para, 0, nullptr,
                               &chainRaw)) {
    return false;
  }
  UniqueChain chain(chainRaw);
  if (chain->cChain < 1 || chain->rgpChain[0]->cElement < 1) return false;
  // Read the verdict ourselves: some SSL policies let a chain that stops short pass.
  const DWORD faults =
      chain->TrustStatus.dwErrorStatus & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  if (faults != CERT_TRUST_NO_ERROR) return false;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  const CERT_CONTEXT* match =
      CertFindCertificateInStore(trusted, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
  if (!match) return false;
  CertFreeCertificateContext(match);
  // The name check of the SSL policy, with the unknown root waived (it is ours).
  std::wstring wideHost = Widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  ssl.pwszServerName = wideHost.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) &&
         status.dwError == 0;
}

}  // namespace

HttpsOutcome HttpsGet(const std::string& host, int port, const std::string& path,
                      const HttpsSettings& settings, HttpsReceiver& receiver) {
  if (host.empty() || port <= 0 || port > 65535 || path.empty() || path[0] != '/') {
    return HttpsOutcome::Failed;
  }
  auto keepGoing = [&settings] { return !settings.keepGoing || settings.keepGoing(); };
  const int timeoutMs = settings.timeoutMs > 0 ? settings.timeoutMs : 10000;
  TestOverrides overrides = ReadTestOverrides(host, port);
  const Target target = overrides.connectTo.value_or(Target{host, port});
  // A bracketed IPv6 literal is given to WinHTTP without its brackets.
  std::string connectHost = target.host;
  if (connectHost.size() > 2 && connectHost.front() == '[' && connectHost.back() == ']') {
    connectHost = connectHost.substr(1, connectHost.size() - 2);
  }

  UniqueInternet session(WinHttpOpen(Widen(settings.userAgent).c_str(),
                                     WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return HttpsOutcome::Failed;
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  UniqueInternet connection(WinHttpConnect(session.get(), Widen(connectHost).c_str(),
                                           static_cast<INTERNET_PORT>(target.port), 0));
  if (!connection) return HttpsOutcome::Failed;
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", Widen(path).c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (!request) return HttpsOutcome::Failed;
  HINTERNET r = request.get();
  DWORD responseTimeout = static_cast<DWORD>(timeoutMs);
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  bool setupOk =
      WinHttpSetTimeouts(r, timeoutMs, timeoutMs, timeoutMs, timeoutMs) &&
      WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof responseTimeout) &&
      WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  std::wstring headers;
  if (overrides.trusted || overrides.connectTo) {
    DWORD waive = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (overrides.connectTo) waive |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    setupOk = setupOk && WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &waive, sizeof waive);
    if (overrides.connectTo) {
      headers = L"Host: " + Widen(port == 443 ? host : host + ":" + std::to_string(port));
    }
  }
  if (!setupOk || !keepGoing()) return setupOk ? HttpsOutcome::Stopped : HttpsOutcome::Failed;
  if (!WinHttpSendRequest(r, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0) ||
      !WinHttpReceiveResponse(r, nullptr)) {
    return HttpsOutcome::Failed;
  }
  if (overrides.trusted || overrides.connectTo) {
    HCERTSTORE trusted = overrides.trusted.get();
    UniqueStore system;
    if (!trusted) {
      system.reset(CertOpenSystemStoreW(0, L"ROOT"));
      trusted = system.get();
    }
    if (!trusted || !ChainEndsAtTrusted(r, trusted, host)) return HttpsOutcome::Failed;
  }
  if (!keepGoing()) return HttpsOutcome::Stopped;

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return HttpsOutcome::Failed;
  }
  std::uint64_t length = 0;
  wchar_t lengthText[32] = {};
  size = sizeof lengthText;
  if (WinHttpQueryHeaders(r, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lengthText,
                          &size, WINHTTP_NO_HEADER_INDEX)) {
    length = std::wcstoull(lengthText, nullptr, 10);
  }
  if (!receiver.OnResponse(static_cast<int>(status), length)) return HttpsOutcome::Stopped;
  std::vector<char> buffer(16384);
  for (;;) {
    if (!keepGoing()) return HttpsOutcome::Stopped;
    DWORD got = 0;
    if (!WinHttpReadData(r, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return HttpsOutcome::Failed;
    }
    if (got == 0) return HttpsOutcome::Completed;
    if (!receiver.OnBody(buffer.data(), got)) return HttpsOutcome::Stopped;
  }
}

}  // namespace pw::platform
