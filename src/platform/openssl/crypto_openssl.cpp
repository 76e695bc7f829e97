// Crypto on OpenSSL 3 libcrypto.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/crypto.h"

namespace pw::platform {
namespace {

template <auto Fn>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    if (p) Fn(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

class OpenSslSha256Stream final : public Sha256Stream {
 public:
  explicit OpenSslSha256Stream(MdCtxPtr ctx) : ctx_(std::move(ctx)) {}
  bool Update(const void* data, std::size_t size) override {
    return ctx_ && EVP_DigestUpdate(ctx_.get(), data, size) == 1;
  }
  std::optional<Sha256Digest> Finish() override {
    Sha256Digest digest{};
    unsigned int len = 0;
    const bool ok =
        ctx_ && EVP_DigestFinal_ex(ctx_.get(), digest.data(), &len) == 1 && len == digest.size();
    ctx_.reset();
    if (!ok) return std::nullopt;
    return digest;
  }

 private:
  MdCtxPtr ctx_;
};

class OpenSslP256PublicKey final : public P256PublicKey {
 public:
  explicit OpenSslP256PublicKey(PkeyPtr key) : key_(std::move(key)) {}

  bool VerifyDigest(const Sha256Digest& digest,
                    const std::array<std::uint8_t, 64>& rs) const override {
    // OpenSSL verifies DER signatures; rebuild one from the fixed-length r and s.
    EcdsaSigPtr sig(ECDSA_SIG_new());
    BignumPtr r(BN_bin2bn(rs.data(), 32, nullptr));
    BignumPtr s(BN_bin2bn(rs.data() + 32, 32, nullptr));
    if (!sig || !r || !s) return false;
    if (ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
    r.release();  // owned by sig now
    s.release();
    unsigned char* der = nullptr;
    const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLen <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
        der, [](unsigned char* p) { OPENSSL_free(p); });

    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
    return EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLen), digest.data(),
                           digest.size()) == 1;
  }

 private:
  PkeyPtr key_;  // constant after construction
};

}  // namespace

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
  auto stream = NewSha256Stream();
  if (!stream || !stream->Update(bytes.data(), bytes.size())) return std::nullopt;
  return stream->Finish();
}

std::unique_ptr<Sha256Stream> NewSha256Stream() {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return std::make_unique<OpenSslSha256Stream>(std::move(ctx));
}

std::unique_ptr<P256PublicKey> ImportP256PublicKey(const std::array<std::uint8_t, 32>& x,
                                                   const std::array<std::uint8_t, 32>& y) {
  unsigned char point[65];
  point[0] = 0x04;  // uncompressed
  std::copy(x.begin(), x.end(), point + 1);
  std::copy(y.begin(), y.end(), point + 33);

  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) !=
          1) {
    return nullptr;
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  PkeyPtr key(raw);

  // A point off the curve (or the point at infinity) must never become a key.
  PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return std::make_unique<OpenSslP256PublicKey>(std::move(key));
}

bool RandomBytes(void* out, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

}  // namespace pw::platform
