#include <algorithm>
#include <cstdio>

#include "platform/https.h"
#include "platform/update_files.h"
#include "updater/updater.h"

namespace pw {
namespace {

std::string LowerHex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Writes the body into the file as it arrives. The file is made only once the status and the
// announced length are known to be acceptable, so a refused response leaves nothing behind.
class FileReceiver final : public platform::HttpsReceiver {
 public:
  FileReceiver(const std::string& path, const DownloadProgress& progress, platform::Clock& clock)
      : path_(path), progress_(progress), clock_(clock) {}

  bool OnResponse(int status, std::uint64_t contentLength) override {
    announced_ = contentLength;
    if (status != 200 || contentLength > kDownloadMaxBytes) return false;
    file_ = platform::CreateNewPrivateFile(path_);
    if (!file_) return false;
    created_ = true;
    return Report(0);
  }

  bool OnBody(const char* data, std::size_t size) override {
    if (!file_) return false;
    if (size > kDownloadMaxBytes - total_) return false;
    total_ += size;
    if (!file_->Write(data, size)) return false;
    if (!progress_) return true;
    const bool due = !reportedChunk_ || clock_.Now() - lastReport_ >= kProgressIntervalNs ||
                     total_ == announced_;
    reportedChunk_ = true;
    return !due || Report(total_);
  }

  // After a completed transfer: the last report, and the file committed.
  bool Finish() {
    if (!file_) return false;
    if (progress_) progress_(total_, std::max(announced_, total_));
    const bool closed = file_->Close();
    file_.reset();
    return closed;
  }

  // Any other ending: the partial file goes.
  void Discard() {
    file_.reset();
    if (created_) platform::RemoveUpdateFile(path_);
    created_ = false;
  }

 private:
  bool Report(std::uint64_t done) {
    if (!progress_) return true;
    lastReport_ = clock_.Now();
    return progress_(done, announced_);
  }

  const std::string& path_;
  const DownloadProgress& progress_;
  platform::Clock& clock_;
  std::unique_ptr<platform::WriteOnlyFile> file_;
  bool created_ = false;
  bool reportedChunk_ = false;
  std::uint64_t announced_ = 0;
  std::uint64_t total_ = 0;
  std::int64_t lastReport_ = 0;
};

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadProgress& progress, platform::Clock& clock) {
  const auto parts = SplitHttpsUrl(url);
  if (!parts) return false;
  platform::HttpsSettings settings;
  settings.userAgent = kUpdateUserAgent;
  settings.timeoutMs = kUpdateNetworkTimeoutMs;
  FileReceiver receiver(path, progress, clock);
  const auto outcome = platform::HttpsGet(parts->host, parts->port, parts->path, settings, receiver);
  if (outcome == platform::HttpsOutcome::Completed && receiver.Finish()) return true;
  receiver.Discard();
  return false;
}

std::string FileSha256Hex(const std::string& path) {
  auto hash = platform::NewSha256Stream();
  if (!hash) return {};
  const bool read = platform::ReadFilePieces(
      path, kDownloadBufferBytes,
      [&](const char* data, std::size_t size) { return hash->Update(data, size); });
  if (!read) return {};
  const auto digest = hash->Finish();
  if (!digest) return {};
  return LowerHex(digest->data(), digest->size());
}

std::string DownloadVerifiedInstaller(const UpdateManifestInfo& info,
                                      const DownloadProgress& progress,
                                      std::string& installerPath) {
  namespace m = update_messages;
  if (info.url.rfind("https://", 0) != 0) return m::kBadLink;

  const auto temp = platform::TempFolder();
  if (!temp) return m::kNoTempFolder;

  std::uint8_t random[16];
  if (!platform::RandomBytes(random, sizeof random)) return m::kNoRandomName;
  const std::string folder = *temp + "/" + kUpdateFolderPrefix + LowerHex(random, sizeof random);

  // The folder's mode keeps every other user out of it and of the file (0700 each); an
  // existing entry of that name is never reused.
  if (!platform::CreatePrivateFolder(folder)) return m::kNoFolder;
  const std::string file = folder + "/" + kInstallerFileName;

  auto removeAll = [&] {
    platform::RemoveUpdateFile(file);
    platform::RemoveUpdateFolder(folder);
  };
  if (!DownloadToFile(info.url, file, progress)) {
    removeAll();
    return m::kDownloadFailed;
  }
  const std::string digest = FileSha256Hex(file);
  if (digest.empty() || digest != Lowered(info.sha256)) {
    removeAll();
    return m::kDigestMismatch;
  }
  installerPath = file;
  return {};
}

}  // namespace pw
