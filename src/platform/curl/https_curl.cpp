// HTTPS GET on libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "build_config.h"
#include "platform/https.h"
#include "platform/system.h"

namespace pw::platform {
namespace {

struct CurlDeleter {
  void operator()(CURL* h) const {
    if (h) curl_easy_cleanup(h);
  }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const {
    if (l) curl_slist_free_all(l);
  }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init is not safe to race with other curl calls; run it once, before the first
// handle, and keep it for the life of the process.
bool EnsureCurlInitialised() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct Transfer {
  CURL* handle = nullptr;
  HttpsReceiver* receiver = nullptr;
  const std::function<bool()>* keepGoing = nullptr;
  bool responseReported = false;
  bool stopped = false;

  bool ReportResponse() {
    if (responseReported) return !stopped;
    responseReported = true;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const std::uint64_t announced = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    if (!receiver->OnResponse(static_cast<int>(status), announced)) stopped = true;
    return !stopped;
  }
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The first body bytes arrive only after the headers are complete, so the status and the
  // length are known here.
  if (!t->ReportResponse()) return 0;
  if (n == 0) return 0;
  if (!t->receiver->OnBody(data, n)) {
    t->stopped = true;
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if ((*t->keepGoing)()) return 0;
  t->stopped = true;
  return 1;  // aborts the transfer
}

// Test-only overrides; a release build never looks at the environment here.
struct TestOverrides {
  std::optional<std::string> caFile;
  SlistPtr connectTo;
};
TestOverrides ReadTestOverrides() {
  TestOverrides o;
#if PULSEWRIGHT_TESTING
  o.caFile = GetEnv("PULSEWRIGHT_TEST_CA");
  if (auto list = GetEnv("PULSEWRIGHT_TEST_CONNECT_TO")) {
    size_t start = 0;
    while (start <= list->size()) {
      size_t end = list->find(',', start);
      if (end == std::string::npos) end = list->size();
      const std::string entry = list->substr(start, end - start);
      if (!entry.empty()) {
        curl_slist* grown = curl_slist_append(o.connectTo.get(), entry.c_str());
        if (!grown) break;
        o.connectTo.release();
        o.connectTo.reset(grown);
      }
      start = end + 1;
    }
  }
#endif
  return o;
}

}  // namespace

HttpsOutcome HttpsGet(const std::string& host, int port, const std::string& path,
                      const HttpsSettings& settings, HttpsReceiver& receiver) {
  if (!EnsureCurlInitialised()) return HttpsOutcome::Failed;
  if (host.empty() || port <= 0 || port > 65535 || path.empty() || path[0] != '/') {
    return HttpsOutcome::Failed;
  }
  CurlPtr curl(curl_easy_init());
  if (!curl) return HttpsOutcome::Failed;
  CURL* h = curl.get();

  const std::string url = "https://" + host + ":" + std::to_string(port) + path;
  const long timeoutMs = settings.timeoutMs > 0 ? settings.timeoutMs : 10000;
  const long stallSeconds = (timeoutMs + 999) / 1000;
  Transfer transfer{h, &receiver, settings.keepGoing ? &settings.keepGoing : nullptr};
  TestOverrides overrides = ReadTestOverrides();

  bool setupOk =
      curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_USERAGENT, settings.userAgent.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      // Resolution, TCP connect and the TLS handshake share this limit.
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK &&
      // A transfer that stays below the minimum speed for the time-out is abandoned; a slow
      // but steady download is not.
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, settings.minBytesPerSecond)) ==
          CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(std::max(0, settings.totalTimeoutMs))) == CURLE_OK &&
      // No signals from worker threads (name resolution would otherwise use SIGALRM).
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      // Large bodies (installers) arrive in the 64 KiB pieces the updater reads in.
      curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnWrite) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (setupOk && transfer.keepGoing) {
    setupOk = curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  }
  if (setupOk && overrides.caFile) {
    setupOk = curl_easy_setopt(h, CURLOPT_CAINFO, overrides.caFile->c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (setupOk && overrides.connectTo) {
    setupOk = curl_easy_setopt(h, CURLOPT_CONNECT_TO, overrides.connectTo.get()) == CURLE_OK;
  }
  if (!setupOk) return HttpsOutcome::Failed;

  const CURLcode rc = curl_easy_perform(h);
  if (transfer.stopped) return HttpsOutcome::Stopped;
  if (rc != CURLE_OK) return HttpsOutcome::Failed;
  // An empty body never reached the write callback.
  if (!transfer.ReportResponse()) return HttpsOutcome::Stopped;
  return HttpsOutcome::Completed;
}

}  // namespace pw::platform
