// The Win32 clock and timers, and CNG: digests, the curve check on import, verification.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/event.h"
#include "platform/files.h"

namespace pw::platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

std::string Hex(const Sha256Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::array<std::uint8_t, 32> Bytes32(const std::string& hex) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
  }
  return out;
}

TEST(Win32Clock, SleepsAndTimedWaitsLastAtLeastTheirTime) {
  Clock& clock = SystemClock();
  UseFineTimerSlack();
  for (std::int64_t ns : {kMs / 2, 2 * kMs, 15 * kMs}) {
    SCOPED_TRACE(ns);
    std::int64_t start = clock.Now();
    clock.SleepFor(ns);
    std::int64_t took = clock.Now() - start;
    EXPECT_GE(took, ns);
    EXPECT_LT(took, ns + 50 * kMs);
    Event a(Event::Mode::AutoReset), b(Event::Mode::ManualReset);
    start = clock.Now();
    EXPECT_EQ(WaitAny(a, b, ns), WaitResult::Timeout);
    took = clock.Now() - start;
    EXPECT_GE(took, ns);
    EXPECT_LT(took, ns + 50 * kMs);
  }
  const std::int64_t deadline = clock.Now() + 3 * kMs;
  clock.SleepUntil(deadline);
  EXPECT_GE(clock.Now(), deadline);
}

TEST(Win32Crypto, Sha256KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const auto whole = Sha256(c.input);
    ASSERT_TRUE(whole);
    EXPECT_EQ(Hex(*whole), c.hex);
    auto stream = NewSha256Stream();
    ASSERT_TRUE(stream);
    for (std::size_t at = 0; at < c.input.size(); at += 7777) {
      ASSERT_TRUE(
          stream->Update(c.input.data() + at, std::min<std::size_t>(7777, c.input.size() - at)));
    }
    const auto pieces = stream->Finish();
    ASSERT_TRUE(pieces);
    EXPECT_EQ(Hex(*pieces), c.hex);
  }
}

TEST(Win32Crypto, OnlyPointsOfTheCurveAreImported) {
  // The published test key of the update fixtures: "ECS1", length 32, then X and Y.
  auto text = ReadWholeFile(PW_SOURCE_DIR "/tests/fixtures/update/test-key-public.hex");
  ASSERT_TRUE(text);
  const std::string hex = text->substr(0, 144);
  const auto x = Bytes32(hex.substr(16, 64));
  const auto y = Bytes32(hex.substr(80, 64));
  auto key = ImportP256PublicKey(x, y);
  ASSERT_TRUE(key);
  // A signature of zeros never verifies.
  EXPECT_FALSE(key->VerifyDigest(*Sha256("x"), std::array<std::uint8_t, 64>{}));

  auto yOff = y;
  yOff[31] ^= 1;  // no longer on the curve
  std::array<std::uint8_t, 32> large{};
  large.fill(0xff);  // beyond the field
  struct Case {
    const char* what;
    std::array<std::uint8_t, 32> x, y;
  };
  for (const Case& c :
       {Case{"y changed", x, yOff}, Case{"x beyond p", large, y}, Case{"origin", {}, {}}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ImportP256PublicKey(c.x, c.y));
  }
}

TEST(Win32Crypto, RandomBytesAreFilled) {
  std::array<std::uint8_t, 64> a{}, b{};
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 64>{}));
}

}  // namespace
}  // namespace pw::platform
