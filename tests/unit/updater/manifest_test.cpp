#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "build_config.h"
#include "update_test_support.h"
#include "updater/updater.h"

namespace pw {
namespace {

constexpr const char kSha[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct Fields {
  std::string tier = build::kTier;
  std::string version = "1.0.2";
  std::string url = std::string("https://") + build::kWebHost + "/download/Pulsewright-1.0.2.exe";
  std::string sha256 = kSha;
  std::string sig = std::string(128, 'a');
  std::vector<std::string> omit;  // keys left out of the text

  std::string Text() const {
    std::string t = "{";
    const std::pair<const char*, const std::string*> members[] = {
        {"tier", &tier}, {"version", &version}, {"url", &url}, {"sha256", &sha256}, {"sig", &sig}};
    for (const auto& [key, value] : members) {
      if (std::find(omit.begin(), omit.end(), key) != omit.end()) continue;
      if (t.size() > 1) t += ",";
      t += std::string("\"") + key + "\": \"" + *value + "\"";
    }
    return t + "}";
  }
};

// Records whether EvaluateManifest got as far as the signature, and what it asked about.
struct SpyCheck {
  bool answer = true;
  int calls = 0;
  std::string message, sig;
  SignatureCheck Bind() {
    return [this](const std::string& m, const std::string& s) {
      ++calls;
      message = m;
      sig = s;
      return answer;
    };
  }
};

UpdateManifestInfo Marker() { return {"untouched", "untouched", "untouched", "untouched", "x"}; }
void ExpectUntouched(const UpdateManifestInfo& out) {
  EXPECT_EQ(out.tier, "untouched");
  EXPECT_EQ(out.version, "untouched");
  EXPECT_EQ(out.url, "untouched");
}

TEST(EvaluateManifest, AcceptsAWellFormedNewerManifestAndSignsTheDocumentedMessage) {
  Fields f;
  SpyCheck spy;
  UpdateManifestInfo out;
  ASSERT_TRUE(EvaluateManifest(spy.Bind(), f.Text(), build::kTier, "1.0.1", out));
  EXPECT_EQ(spy.calls, 1);
  EXPECT_EQ(spy.message, "PWR-UPDATE-1|" + f.tier + "|1.0.2|" + kSha + "|" + f.url);
  EXPECT_EQ(spy.sig, f.sig);
  EXPECT_EQ(out.tier, f.tier);
  EXPECT_EQ(out.version, f.version);
  EXPECT_EQ(out.url, f.url);
  EXPECT_EQ(out.sha256, f.sha256);
  EXPECT_EQ(out.sig, f.sig);
}

// Steps 1 to 5 refuse before any signature work; 6 is the signature; 7 to 9 come after it.
TEST(EvaluateManifest, RefusesEachFaultAtItsStep) {
  struct Case {
    const char* name;
    std::function<void(Fields&)> mutate;
    bool signatureConsulted;
    std::string currentVersion = "1.0.1";
  };
  const std::string web = build::kWebHost;
  const Case cases[] = {
      {"no tier", [](Fields& f) { f.omit = {"tier"}; }, false},
      {"no version", [](Fields& f) { f.omit = {"version"}; }, false},
      {"no url", [](Fields& f) { f.omit = {"url"}; }, false},
      {"no sha256", [](Fields& f) { f.omit = {"sha256"}; }, false},
      {"no sig", [](Fields& f) { f.omit = {"sig"}; }, false},
      {"empty sig", [](Fields& f) { f.sig = ""; }, false},
      {"empty tier", [](Fields& f) { f.tier = ""; }, false},
      {"empty url", [](Fields& f) { f.url = ""; }, false},
      {"unknown tier", [](Fields& f) { f.tier = "enterprise"; }, false},
      {"tier in capitals", [](Fields& f) { f.tier = "LINUX-FREE"; }, false},
      {"tier with a blank", [](Fields& f) { f.tier += " "; }, false},
      {"short version", [](Fields& f) { f.version = "1.0"; }, false},
      {"version with v", [](Fields& f) { f.version = "v1.0.2"; }, false},
      {"rc suffix", [](Fields& f) { f.version = "1.0.2-rc.1"; }, false},
      {"upper-case sha256",
       [](Fields& f) {
         f.sha256 = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
       },
       false},
      {"63-character sha256", [](Fields& f) { f.sha256.pop_back(); }, false},
      {"65-character sha256", [](Fields& f) { f.sha256 += "0"; }, false},
      {"non-hex sha256", [](Fields& f) { f.sha256[10] = 'g'; }, false},
      {"url with a space", [&](Fields& f) { f.url = "https://" + web + "/a b.exe"; }, false},
      {"url with a bar", [&](Fields& f) { f.url = "https://" + web + "/a|b.exe"; }, false},
      {"url with a tab", [&](Fields& f) { f.url = "https://" + web + "/a\tb.exe"; }, false},
      {"url with a control byte", [&](Fields& f) { f.url = "https://" + web + "/a\x01.exe"; },
       false},
      {"url with DEL", [&](Fields& f) { f.url = "https://" + web + "/a\x7f.exe"; }, false},
      {"url with non-ASCII", [&](Fields& f) { f.url = "https://" + web + "/\xc3\xa9.exe"; }, false},
      {"another known tier", [](Fields& f) { f.tier = "linux-pro"; }, true},
      {"base tier of the same kind", [](Fields& f) { f.tier = "free"; }, true},
      {"same version", [](Fields& f) { f.version = "1.0.1"; }, true},
      {"older version", [](Fields& f) { f.version = "1.0.0"; }, true},
      {"pre-release of the own version", [](Fields& f) { f.version = "1.0.1-beta.9"; }, true},
      {"current version does not parse", [](Fields&) {}, true, "1.0"},
      {"plain http url", [&](Fields& f) { f.url = "http://" + web + "/x.exe"; }, true},
      {"other host", [](Fields& f) { f.url = "https://evil.example/x.exe"; }, true},
      {"look-alike host", [&](Fields& f) { f.url = "https://" + web + ".evil.example/x.exe"; },
       true},
      {"explicit port", [&](Fields& f) { f.url = "https://" + web + ":8443/x.exe"; }, true},
      {"userinfo trick", [&](Fields& f) { f.url = "https://" + web + "@evil.example/x.exe"; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields f;
    c.mutate(f);
    SpyCheck spy;
    UpdateManifestInfo out = Marker();
    EXPECT_FALSE(EvaluateManifest(spy.Bind(), f.Text(), build::kTier, c.currentVersion, out));
    EXPECT_EQ(spy.calls, c.signatureConsulted ? 1 : 0);
    ExpectUntouched(out);
  }
}

TEST(EvaluateManifest, RefusesWhenTheSignatureCheckSaysNo) {
  Fields f;
  SpyCheck spy;
  spy.answer = false;
  UpdateManifestInfo out = Marker();
  EXPECT_FALSE(EvaluateManifest(spy.Bind(), f.Text(), build::kTier, "1.0.1", out));
  EXPECT_EQ(spy.calls, 1);
  ExpectUntouched(out);
  EXPECT_FALSE(EvaluateManifest(SignatureCheck(), f.Text(), build::kTier, "1.0.1", out));
}

class SignedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(signer.ok());
    auto blob = DecodeHex(test::TestPublicKeyHex());
    ASSERT_TRUE(blob);
    key = ImportEcs1PublicKey(*blob);
    ASSERT_TRUE(key);
  }
  SignatureCheck Check() const {
    const platform::P256PublicKey* k = key.get();
    return [k](const std::string& m, const std::string& s) {
      return VerifyManifestSignature(k, m, s);
    };
  }
  test::TestSigner signer;
  std::unique_ptr<platform::P256PublicKey> key;
  const std::string message = SignedManifestMessage(
      "linux-free", "1.0.2", kSha, "https://pulsewright.example/download/Pulsewright-1.0.2.exe");
};

TEST_F(SignedTest, SignatureEncodings) {
  const std::string good = signer.SignHex(message);
  ASSERT_EQ(good.size(), 128u);
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed = good;
  for (size_t i = 0; i < mixed.size(); i += 2) {
    mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  }
  EXPECT_TRUE(VerifyManifestSignature(key.get(), message, good));
  EXPECT_TRUE(VerifyManifestSignature(key.get(), message, upper));
  EXPECT_TRUE(VerifyManifestSignature(key.get(), message, mixed));

  const std::string der = signer.SignDerHex(message);
  const std::string refused[] = {
      good.substr(0, 126),
      good + "00",
      "00" + good,
      good.substr(0, 127),
      good + "0",
      der,
      good.substr(0, 126) + "zz",
      good.substr(0, 127) + "g",
      "",
      std::string(128, '0'),
      " " + good.substr(1),
  };
  for (const std::string& sig : refused) {
    EXPECT_FALSE(VerifyManifestSignature(key.get(), message, sig)) << sig.size() << " " << sig;
  }
  EXPECT_FALSE(VerifyManifestSignature(nullptr, message, good));
}

TEST_F(SignedTest, AnyChangedByteOfTheSignedMessageBreaksTheSignature) {
  const std::string sig = signer.SignHex(message);
  ASSERT_TRUE(VerifyManifestSignature(key.get(), message, sig));
  for (size_t i = 0; i < message.size(); ++i) {
    std::string changed = message;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(VerifyManifestSignature(key.get(), changed, sig)) << "byte " << i;
  }
  EXPECT_FALSE(VerifyManifestSignature(key.get(), message + "x", sig));
  EXPECT_FALSE(VerifyManifestSignature(key.get(), message.substr(0, message.size() - 1), sig));
  // ...and so does any changed byte of the signature.
  for (size_t i = 0; i < sig.size(); ++i) {
    std::string changed = sig;
    changed[i] = changed[i] == '0' ? '1' : '0';
    EXPECT_FALSE(VerifyManifestSignature(key.get(), message, changed)) << "sig char " << i;
  }
}

TEST_F(SignedTest, ManifestFieldChangedAfterSigningIsRefused) {
  const test::SignedManifest m = test::MakeSignedManifest(
      signer, "1.0.2", std::string("https://") + build::kWebHost + "/download/a.exe");
  UpdateManifestInfo out;
  ASSERT_TRUE(EvaluateManifest(Check(), m.text, build::kTier, "1.0.1", out));
  EXPECT_EQ(out.sig, m.sig);
  // One changed character in each signed field, each still well-formed on its own.
  const std::pair<std::string, std::string> edits[] = {
      {"\"" + m.tier + "\"", "\"linux-plus\""},
      {"\"1.0.2\"", "\"1.0.3\""},
      {m.sha256, "8" + m.sha256.substr(1)},
      {"/download/a.exe", "/download/b.exe"},
  };
  for (const auto& [from, to] : edits) {
    std::string text = m.text;
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    EXPECT_FALSE(EvaluateManifest(Check(), text, build::kTier, "1.0.1", out)) << to;
  }
}

TEST_F(SignedTest, ManifestSignedForAnotherTierIsRefusedByThisBuild) {
  const test::SignedManifest m = test::MakeSignedManifest(
      signer, "1.0.2", std::string("https://") + build::kWebHost + "/download/a.exe", 0,
      "linux-pro");
  UpdateManifestInfo out;
  EXPECT_FALSE(EvaluateManifest(Check(), m.text, build::kTier, "1.0.1", out));
  // The same manifest is good for the tier it was signed for.
  EXPECT_TRUE(EvaluateManifest(Check(), m.text, "linux-pro", "1.0.1", out));
}

TEST(ImportEcs1PublicKey, AcceptsOnlyAWholeP256Blob) {
  const auto good = DecodeHex(test::TestPublicKeyHex());
  ASSERT_TRUE(good && good->size() == 72u);
  EXPECT_NE(ImportEcs1PublicKey(*good), nullptr);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> mutate;
  };
  const Case cases[] = {
      {"private-key magic ECS2", [](auto& b) { b[3] = '2'; }},
      {"key-exchange magic ECK1", [](auto& b) { b[2] = 'K'; }},
      {"key length 48", [](auto& b) { b[4] = 48; }},
      {"key length high byte", [](auto& b) { b[7] = 1; }},
      {"one byte short", [](auto& b) { b.pop_back(); }},
      {"one byte long", [](auto& b) { b.push_back(0); }},
      {"point off the curve", [](auto& b) { b[71] ^= 1; }},
      {"zero point", [](auto& b) { std::fill(b.begin() + 8, b.end(), 0); }},
      {"empty", [](auto& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> blob = *good;
    c.mutate(blob);
    EXPECT_EQ(ImportEcs1PublicKey(blob), nullptr) << c.name;
  }
}

TEST(DecodeHex, EvenLengthOfDigitsInEitherCase) {
  EXPECT_EQ(DecodeHex("aBcD09"), (std::vector<std::uint8_t>{0xab, 0xcd, 0x09}));
  EXPECT_EQ(DecodeHex(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(DecodeHex("abc"));
  EXPECT_FALSE(DecodeHex("0g"));
  EXPECT_FALSE(DecodeHex("0 "));
  EXPECT_FALSE(DecodeHex("-1"));
}

TEST(BuiltInUpdateKey, ImportedOnceAndSharedByConcurrentChecks) {
  std::vector<const platform::P256PublicKey*> seen(8, nullptr);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] { seen[i] = BuiltInUpdateKey(); });
    }
  }
  ASSERT_NE(seen[0], nullptr);
  for (const auto* k : seen) EXPECT_EQ(k, seen[0]);
  // A testing build trusts the published test key, so the tests can sign what it accepts.
  test::TestSigner signer;
  EXPECT_TRUE(VerifyManifestSignature(seen[0], "hello", signer.SignHex("hello")));
}

class LocalManifestTest : public ::testing::Test {
 protected:
  void TearDown() override { manifestOverride.clear(); }
  UpdateCheckResult CheckFile(const std::string& content) {
    const std::string path = dir.path() + "/manifest.json";
    test::WriteFile(path, content);
    manifestOverride = path;
    return CheckForUpdate();
  }
  test::TempDir dir;
  test::TestSigner signer;
  const std::string url = std::string("https://") + build::kWebHost + "/download/a.exe";
};

TEST_F(LocalManifestTest, GoodFileOffersTheUpdate) {
  const test::SignedManifest m = test::MakeSignedManifest(signer, "1.0.2", url);
  const UpdateCheckResult r = CheckFile(m.text);
  EXPECT_TRUE(r.available);
  EXPECT_EQ(r.currentVersion, "1.0.1");
  EXPECT_EQ(r.info.tier, m.tier);
  EXPECT_EQ(r.info.version, "1.0.2");
  EXPECT_EQ(r.info.url, url);
  EXPECT_EQ(r.info.sha256, m.sha256);
  EXPECT_EQ(r.info.sig, m.sig);
}

TEST_F(LocalManifestTest, SizeLimitsOfALocalFile) {
  EXPECT_TRUE(CheckFile(test::MakeSignedManifest(signer, "1.0.2", url, 16384).text).available);
  const std::string tooBig = test::MakeSignedManifest(signer, "1.0.2", url, 16385).text;
  ASSERT_EQ(tooBig.size(), 16385u);
  EXPECT_FALSE(CheckFile(tooBig).available);
  EXPECT_FALSE(CheckFile("").available);
}

TEST_F(LocalManifestTest, RefusedSources) {
  const test::SignedManifest m = test::MakeSignedManifest(signer, "1.0.2", url);
  manifestOverride = dir.path() + "/missing.json";
  EXPECT_FALSE(CheckForUpdate().available);
  manifestOverride = dir.path();  // a folder, not a file
  EXPECT_FALSE(CheckForUpdate().available);
  // Unsigned copy of a good manifest.
  std::string unsigned_ = m.text;
  unsigned_.replace(unsigned_.find(m.sig), m.sig.size(), std::string(128, '1'));
  const UpdateCheckResult r = CheckFile(unsigned_);
  EXPECT_FALSE(r.available);
  EXPECT_EQ(r.currentVersion, "1.0.1");
}

}  // namespace
}  // namespace pw
