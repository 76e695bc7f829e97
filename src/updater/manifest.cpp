#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "build_config.h"
#include "platform/mutex.h"
#include "platform/update_files.h"
#include "text/fields.h"
#include "theme/json_reader.h"
#include "updater/updater.h"

namespace pw {

namespace {

bool IsKnownTier(const std::string& tier) {
  for (const char* known : build::kTiers) {
    if (tier == known) return true;
  }
  return false;
}

bool IsLowerHexDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Printable ASCII without blanks and without the field separator of the signed message.
bool HasOnlyUrlBytes(const std::string& url) {
  for (unsigned char c : url) {
    if (c < 0x21 || c > 0x7E || c == '|') return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key cache: the built-in key, imported once and never released. A failed import leaves
// it empty so that a later check tries again. The cache itself is never destroyed either: a
// destructor at exit would free the key after the crypto library has already shut down.
struct BuiltInKeyCache {
  Mutex mutex;
  // Constant once set: the pointer handed out stays valid without the lock.
  std::unique_ptr<platform::P256PublicKey> key PW_GUARDED_BY(mutex);
};
BuiltInKeyCache& KeyCache() {
  static BuiltInKeyCache* const cache = new BuiltInKeyCache;
  return *cache;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodeHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

std::unique_ptr<platform::P256PublicKey> ImportEcs1PublicKey(
    const std::vector<std::uint8_t>& blob) {
  // "ECS1", then the coordinate length 32 as a little-endian 32-bit number, then X and Y.
  constexpr std::uint8_t kHeader[8] = {'E', 'C', 'S', '1', 32, 0, 0, 0};
  if (blob.size() != 72 || std::memcmp(blob.data(), kHeader, sizeof kHeader) != 0) return nullptr;
  std::array<std::uint8_t, 32> x{};
  std::array<std::uint8_t, 32> y{};
  std::memcpy(x.data(), blob.data() + 8, 32);
  std::memcpy(y.data(), blob.data() + 40, 32);
  return platform::ImportP256PublicKey(x, y);
}

const platform::P256PublicKey* BuiltInUpdateKey() {
  BuiltInKeyCache& cache = KeyCache();
  MutexLock lock(cache.mutex);
  if (!cache.key) {
    if (auto blob = DecodeHex(build::kUpdateKeyHex)) cache.key = ImportEcs1PublicKey(*blob);
  }
  return cache.key.get();
}

std::string SignedManifestMessage(const std::string& tier, const std::string& version,
                                  const std::string& sha256, const std::string& url) {
  return kSignedMessagePrefix + tier + "|" + version + "|" + sha256 + "|" + url;
}

bool VerifyManifestSignature(const platform::P256PublicKey* key, const std::string& message,
                             const std::string& sig) {
  if (!key) return false;
  const auto bytes = DecodeHex(sig);
  if (!bytes || bytes->size() != 64) return false;
  const auto digest = platform::Sha256(message);
  if (!digest) return false;
  std::array<std::uint8_t, 64> rs{};
  std::memcpy(rs.data(), bytes->data(), rs.size());
  return key->VerifyDigest(*digest, rs);
}

bool EvaluateManifest(const SignatureCheck& checkSignature, const std::string& manifestText,
                      const std::string& expectedTier, const std::string& currentVersion,
                      UpdateManifestInfo& out) {
  UpdateManifestInfo m;
  m.tier = JsonStringField(manifestText, "tier");
  m.version = JsonStringField(manifestText, "version");
  m.url = JsonStringField(manifestText, "url");
  m.sha256 = JsonStringField(manifestText, "sha256");
  m.sig = JsonStringField(manifestText, "sig");
  if (m.tier.empty() || m.version.empty() || m.url.empty() || m.sha256.empty() || m.sig.empty()) {
    return false;
  }
  if (!IsKnownTier(m.tier)) return false;
  const VersionInfo offered = ParseVersion(m.version);
  if (!offered.valid) return false;
  if (!IsLowerHexDigest(m.sha256)) return false;
  if (!HasOnlyUrlBytes(m.url)) return false;
  if (!checkSignature ||
      !checkSignature(SignedManifestMessage(m.tier, m.version, m.sha256, m.url), m.sig)) {
    return false;
  }
  if (m.tier != expectedTier) return false;
  const VersionInfo current = ParseVersion(currentVersion);
  if (!current.valid || !IsNewerVersion(offered, current)) return false;
  if (m.url.rfind("https://", 0) != 0 || !IsAllowedDownloadUrl(m.url)) return false;
  out = std::move(m);
  return true;
}

}  // namespace pw
