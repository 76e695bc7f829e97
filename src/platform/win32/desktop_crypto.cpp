// SHA-256, random bytes and ECDSA P-256 verification with CNG (bcrypt). The public key is
// imported as an ECCPUBLICBLOB ("ECS1", 32-byte X and Y) after the program has checked that the
// point lies on the curve: not every CNG (wine's, for one) refuses a point that does not.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "platform/crypto.h"

namespace pw::platform {
namespace {

constexpr ULONG kEcdsaP256PublicMagic = 0x31534345;  // "ECS1"

struct AlgDeleter {
  void operator()(BCRYPT_ALG_HANDLE h) const {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
};
struct HashDeleter {
  void operator()(BCRYPT_HASH_HANDLE h) const {
    if (h) BCryptDestroyHash(h);
  }
};
struct KeyDeleter {
  void operator()(BCRYPT_KEY_HANDLE h) const {
    if (h) BCryptDestroyKey(h);
  }
};
using UniqueAlg = std::unique_ptr<void, AlgDeleter>;
using UniqueHash = std::unique_ptr<void, HashDeleter>;
using UniqueKey = std::unique_ptr<void, KeyDeleter>;

bool Ok(NTSTATUS s) { return s >= 0; }

UniqueAlg OpenAlgorithm(LPCWSTR id) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&h, id, nullptr, 0))) return nullptr;
  return UniqueAlg(h);
}

// --- the curve check: y^2 = x^3 - 3x + b (mod p), in 256-bit numbers of eight 32-bit limbs,
// least significant first. Speed does not matter (one check per key import).
using U256 = std::array<std::uint32_t, 8>;

U256 FromBigEndian(const std::array<std::uint8_t, 32>& bytes) {
  U256 out{};
  for (int i = 0; i < 32; ++i) {
    out[static_cast<std::size_t>((31 - i) / 4)] |= static_cast<std::uint32_t>(bytes[i])
                                                   << (8 * ((31 - i) % 4));
  }
  return out;
}

constexpr U256 kP = {0xffffffff, 0xffffffff, 0xffffffff, 0x00000000,
                     0x00000000, 0x00000000, 0x00000001, 0xffffffff};
constexpr U256 kB = {0x27d2604b, 0x3bce3c3e, 0xcc53b0f6, 0x651d06b0,
                     0x769886bc, 0xb3ebbd55, 0xaa3a93e7, 0x5ac635d8};

bool Less(const U256& a, const U256& b) {
  for (int i = 7; i >= 0; --i) {
    if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) {
      return a[static_cast<std::size_t>(i)] < b[static_cast<std::size_t>(i)];
    }
  }
  return false;
}

// a - b, assuming a >= b, or the 257-bit sum's wrap handled by the caller.
U256 Sub(const U256& a, const U256& b) {
  U256 r{};
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::int64_t d = static_cast<std::int64_t>(a[i]) - b[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    r[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  return r;
}

// (a + b) mod p for a, b < p.
U256 AddMod(const U256& a, const U256& b) {
  U256 r{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t s = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
    r[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  if (carry || !Less(r, kP)) r = Sub(r, kP);  // the wrap of a carried sum is what Sub leaves
  return r;
}

U256 SubMod(const U256& a, const U256& b) {
  if (!Less(a, b)) return Sub(a, b);
  return Sub(AddMod(a, Sub(kP, b)), U256{});
}

// (a * b) mod p by doubling and adding over the bits of b.
U256 MulMod(const U256& a, const U256& b) {
  U256 r{};
  for (int i = 255; i >= 0; --i) {
    r = AddMod(r, r);
    if ((b[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u) r = AddMod(r, a);
  }
  return r;
}

bool IsOnCurve(const std::array<std::uint8_t, 32>& xb, const std::array<std::uint8_t, 32>& yb) {
  const U256 x = FromBigEndian(xb);
  const U256 y = FromBigEndian(yb);
  if (!Less(x, kP) || !Less(y, kP)) return false;
  const U256 lhs = MulMod(y, y);
  const U256 x3 = MulMod(MulMod(x, x), x);
  const U256 threeX = AddMod(AddMod(x, x), x);
  const U256 rhs = AddMod(SubMod(x3, threeX), kB);
  return lhs == rhs;
}

class CngSha256Stream final : public Sha256Stream {
 public:
  bool Init() {
    alg_ = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    if (!alg_) return false;
    BCRYPT_HASH_HANDLE h = nullptr;
    if (!Ok(BCryptCreateHash(alg_.get(), &h, nullptr, 0, nullptr, 0, 0))) return false;
    hash_.reset(h);
    return true;
  }
  bool Update(const void* data, std::size_t size) override {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      const ULONG chunk = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
      if (!hash_ || !Ok(BCryptHashData(hash_.get(), const_cast<PUCHAR>(p), chunk, 0))) {
        return false;
      }
      p += chunk;
      size -= chunk;
    }
    return true;
  }
  std::optional<Sha256Digest> Finish() override {
    Sha256Digest d{};
    if (!hash_ || !Ok(BCryptFinishHash(hash_.get(), d.data(), static_cast<ULONG>(d.size()), 0))) {
      return std::nullopt;
    }
    hash_.reset();
    return d;
  }

 private:
  UniqueAlg alg_;
  UniqueHash hash_;
};

class CngP256Key final : public P256PublicKey {
 public:
  CngP256Key(UniqueAlg alg, UniqueKey key) : alg_(std::move(alg)), key_(std::move(key)) {}
  bool VerifyDigest(const Sha256Digest& digest,
                    const std::array<std::uint8_t, 64>& rs) const override {
    // CNG takes the signature as r then s, the form the manifest carries.
    return Ok(BCryptVerifySignature(
        key_.get(), nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
        const_cast<PUCHAR>(rs.data()), static_cast<ULONG>(rs.size()), 0));
  }

 private:
  UniqueAlg alg_;
  UniqueKey key_;
};

}  // namespace

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
  auto s = NewSha256Stream();
  if (!s || !s->Update(bytes.data(), bytes.size())) return std::nullopt;
  return s->Finish();
}

std::unique_ptr<Sha256Stream> NewSha256Stream() {
  auto s = std::make_unique<CngSha256Stream>();
  if (!s->Init()) return nullptr;
  return s;
}

std::unique_ptr<P256PublicKey> ImportP256PublicKey(const std::array<std::uint8_t, 32>& x,
                                                   const std::array<std::uint8_t, 32>& y) {
  if (!IsOnCurve(x, y)) return nullptr;
  UniqueAlg alg = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!alg) return nullptr;
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  BCRYPT_ECCKEY_BLOB header{kEcdsaP256PublicMagic, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, x.data(), 32);
  std::memcpy(blob + sizeof header + 32, y.data(), 32);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!Ok(BCryptImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob,
                              0))) {
    return nullptr;
  }
  return std::make_unique<CngP256Key>(std::move(alg), UniqueKey(key));
}

bool RandomBytes(void* out, std::size_t size) {
  auto* p = static_cast<PUCHAR>(out);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
    if (!Ok(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace pw::platform
