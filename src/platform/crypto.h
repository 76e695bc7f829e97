// Hashing, signature verification and random bytes for the updater.
//
// Free functions and key objects, safe from any thread; a key object may be shared by threads
// once imported (verification does not change it). Failures come back as nullopt, null or false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace pw::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of `bytes`; nullopt when the hash could not be computed.
std::optional<Sha256Digest> Sha256(std::string_view bytes);

// SHA-256 over data that arrives in pieces (a downloaded file).
class Sha256Stream {
 public:
  virtual ~Sha256Stream() = default;
  virtual bool Update(const void* data, std::size_t size) = 0;
  // The digest of everything passed to Update; nullopt on failure. Call once.
  virtual std::optional<Sha256Digest> Finish() = 0;
};
// Null when no hashing context could be created.
std::unique_ptr<Sha256Stream> NewSha256Stream();

// An ECDSA public key on the curve P-256.
class P256PublicKey {
 public:
  virtual ~P256PublicKey() = default;
  // True only when `rs` (r then s, 32-byte big-endian numbers each) is a valid signature of
  // the 32-byte `digest` under this key.
  virtual bool VerifyDigest(const Sha256Digest& digest,
                            const std::array<std::uint8_t, 64>& rs) const = 0;
};
// Imports the uncompressed point (x, y); null when it is not a point of the curve.
std::unique_ptr<P256PublicKey> ImportP256PublicKey(const std::array<std::uint8_t, 32>& x,
                                                   const std::array<std::uint8_t, 32>& y);

// Fills `out` from the system's cryptographic random generator; false when it cannot.
[[nodiscard]] bool RandomBytes(void* out, std::size_t size);

}  // namespace pw::platform
