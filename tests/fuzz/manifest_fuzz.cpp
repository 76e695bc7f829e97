// Manifest evaluation on any text. The first byte picks the signature check: odd, the real
// verification with the published test key (the seeds are signed with it); even, a check that
// accepts everything, so that the checks after the signature are reached.
#include "fuzz_support.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool realKey = data[0] & 1;
  const std::string text(pw::fuzz::Text(data + 1, size - 1));
  pw::SignatureCheck check;
  if (realKey) {
    check = [](const std::string& message, const std::string& sig) {
      static const auto key = pw::ImportEcs1PublicKey(*pw::DecodeHex(PW_FUZZ_TEST_KEY_HEX));
      return pw::VerifyManifestSignature(key.get(), message, sig);
    };
  } else {
    check = [](const std::string&, const std::string& sig) {
      (void)pw::DecodeHex(sig);
      return true;
    };
  }
  pw::UpdateManifestInfo out;
  if (pw::EvaluateManifest(check, text, "linux-free", "1.0.1", out)) {
    PW_FUZZ_CHECK(out.tier == "linux-free");
    PW_FUZZ_CHECK(pw::IsAllowedDownloadUrl(out.url));
    const pw::VersionInfo v = pw::ParseVersion(out.version);
    PW_FUZZ_CHECK(v.valid && pw::IsNewerVersion(v, pw::ParseVersion("1.0.1")));
    PW_FUZZ_CHECK(out.sha256.size() == 64 && !out.sig.empty());
  }
  return 0;
}
