// The update check itself: where the manifest comes from (the web host, or the override of
// --update-manifest=) and its verdict. Kept apart from the manifest's rules, which the
// self-test mode uses without any network code.
#include "build_config.h"
#include "platform/files.h"
#include "text/fields.h"
#include "updater/updater.h"

namespace pw {

std::string manifestOverride;

namespace {

std::string ManifestUrl() {
  return std::string("https://") + build::kWebHost + "/update/" + build::kTier + ".json";
}

// A local manifest file counts only when it is a regular file of 1 to 16,384 bytes (a FIFO
// there must not hold the check up); a larger file is not read beyond the first byte too many.
bool ReadManifestFile(const std::string& path, std::string& text) {
  platform::FileText file = platform::ReadFileText(path, kManifestMaxBytes);
  text = std::move(file.text);
  return file.ok() && !text.empty();
}

}  // namespace

UpdateCheckResult CheckForUpdate(const std::function<bool()>& keepGoing) {
  UpdateCheckResult result;
  result.currentVersion = build::kOwnVersion;

  std::string text;
  bool fetched = false;
  if (manifestOverride.empty()) {
    fetched = HttpGetSmallText(ManifestUrl(), text, keepGoing);
  } else if (manifestOverride.rfind("https://", 0) == 0) {
    fetched = HttpGetSmallText(manifestOverride, text, keepGoing);
  } else if (manifestOverride.rfind("http://", 0) == 0) {
    fetched = false;  // never over plain HTTP
  } else {
    fetched = ReadManifestFile(manifestOverride, text);
  }
  if (!fetched) return result;

  const platform::P256PublicKey* key = BuiltInUpdateKey();
  if (!key) return result;
  const SignatureCheck check = [key](const std::string& message, const std::string& sig) {
    return VerifyManifestSignature(key, message, sig);
  };
  UpdateManifestInfo info;
  if (EvaluateManifest(check, std::string(WithoutUtf8Bom(text)), build::kTier, build::kOwnVersion,
                       info)) {
    result.available = true;
    result.info = std::move(info);
  }
  return result;
}

}  // namespace pw
