#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/https.h"
#include "platform/mutex.h"
#include "platform/system.h"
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
  FileReceiver(const std::string& path, const DownloadProgress& progress, platform::Clock& clock,
               const std::function<void(std::uint64_t)>& onWritten)
      : path_(path), progress_(progress), clock_(clock), onWritten_(onWritten) {}

  bool OnResponse(int status, std::uint64_t contentLength) override {
    announced_ = contentLength;
    if (status != 200 || contentLength > kDownloadMaxBytes) return false;
    file_ = platform::CreateNewPrivateFile(path_);
    if (!file_) return false;
    created_ = true;
    if (onWritten_) onWritten_(0);
    return Report(0);
  }

  bool OnBody(const char* data, std::size_t size) override {
    if (!file_) return false;
    if (size > kDownloadMaxBytes - total_) return false;
    total_ += size;
    if (!file_->Write(data, size)) return false;
    if (onWritten_) onWritten_(total_);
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

  std::uint64_t Total() const { return total_; }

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
  const std::function<void(std::uint64_t)>& onWritten_;
  std::unique_ptr<platform::WriteOnlyFile> file_;
  bool created_ = false;
  bool reportedChunk_ = false;
  std::uint64_t announced_ = 0;
  std::uint64_t total_ = 0;
  std::int64_t lastReport_ = 0;
};

// Hashes the installer from disk while the download is still writing it, on a thread of its
// own, so that the digest is ready moments after the last byte arrived instead of costing a
// second pass over the file (SHA-256 is slower than a fast connection). It reads only what the
// writer has finished writing, from the file itself, and at the end checks that the file holds
// nothing beyond that.
class FollowingFileHasher {
 public:
  ~FollowingFileHasher() { Stop(); }

  // Writer side, after each write, with the total written so far; the first call (0) comes
  // right after the file was created.
  void Written(const std::string& path, std::uint64_t total) {
    if (!opened_) {
      opened_ = true;
      file_ = platform::OpenFileForReading(path);
      hash_ = platform::NewSha256Stream();
      if (!file_ || !hash_) return;
      thread_ = std::thread([this] {
        platform::NameThisThread("pw-hash");
        Run();
      });
    }
    if (!thread_.joinable()) return;
    MutexLock lock(mutex_);
    written_ = total;
    wake_.NotifyOne();
  }

  // After the download completed: the lower-case hex digest of its `total` bytes, or empty.
  std::string Finish(std::uint64_t total) {
    if (!thread_.joinable()) return {};
    {
      MutexLock lock(mutex_);
      written_ = total;
      done_ = true;
      wake_.NotifyOne();
    }
    thread_.join();
    return digest_;
  }

  // Any other ending.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      MutexLock lock(mutex_);
      stop_ = true;
      wake_.NotifyOne();
    }
    thread_.join();
  }

 private:
  void Run() {
    std::unique_ptr<char[]> buffer(new char[kDownloadBufferBytes]);
    std::uint64_t hashed = 0;
    for (;;) {
      std::uint64_t target = 0;
      bool last = false;
      {
        MutexLock lock(mutex_);
        while (!stop_ && !done_ && written_ <= hashed) wake_.Wait(mutex_);
        if (stop_) return;
        target = written_;
        last = done_;
      }
      while (hashed < target) {
        const auto n = file_->Read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     kDownloadBufferBytes, target - hashed)));
        if (!n || *n == 0 || !hash_->Update(buffer.get(), *n)) return;
        hashed += *n;
      }
      if (last) {
        const auto extra = file_->Read(buffer.get(), 1);
        if (!extra || *extra != 0) return;
        if (const auto digest = hash_->Finish()) digest_ = LowerHex(digest->data(), digest->size());
        return;
      }
    }
  }

  std::unique_ptr<platform::ReadOnlyFile> file_;  // used by the hashing thread once started
  std::unique_ptr<platform::Sha256Stream> hash_;  // likewise
  std::string digest_;   // written by the hashing thread, read after it was joined
  bool opened_ = false;  // writer side only
  std::thread thread_;
  Mutex mutex_;
  CondVar wake_;
  std::uint64_t written_ PW_GUARDED_BY(mutex_) = 0;
  bool done_ PW_GUARDED_BY(mutex_) = false;
  bool stop_ PW_GUARDED_BY(mutex_) = false;
};

bool DownloadInto(const std::string& url, const std::string& path, const DownloadProgress& progress,
                  platform::Clock& clock, const std::function<bool()>& keepGoing,
                  const std::function<void(std::uint64_t)>& onWritten, std::uint64_t* total) {
  FileReceiver receiver(path, progress, clock, onWritten);
  const auto outcome = UpdateHttpsGet(url, receiver, keepGoing);
  if (outcome == platform::HttpsOutcome::Completed && receiver.Finish()) {
    if (total) *total = receiver.Total();
    return true;
  }
  receiver.Discard();
  return false;
}

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadProgress& progress, platform::Clock& clock,
                    const std::function<bool()>& keepGoing) {
  return DownloadInto(url, path, progress, clock, keepGoing, nullptr, nullptr);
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
                                      const DownloadProgress& progress, std::string& installerPath,
                                      const std::function<bool()>& keepGoing) {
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
  FollowingFileHasher hasher;
  std::uint64_t total = 0;
  if (!DownloadInto(
          info.url, file, progress, platform::SystemClock(), keepGoing,
          [&](std::uint64_t written) { hasher.Written(file, written); }, &total)) {
    hasher.Stop();
    removeAll();
    return m::kDownloadFailed;
  }
  const std::string digest = hasher.Finish(total);
  if (digest.empty() || digest != Lowered(info.sha256)) {
    removeAll();
    return m::kDigestMismatch;
  }
  installerPath = file;
  return {};
}

}  // namespace pw
