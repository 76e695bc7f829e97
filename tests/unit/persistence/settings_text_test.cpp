// The session and profile settings texts, the number rules they share, and event lines.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

#include "engine/engine.h"
#include "engine/tool_settings_text.h"
#include "persistence/event_line.h"
#include "persistence/macro_file.h"
#include "text/number_text.h"

namespace pw {
namespace {

std::vector<std::uint32_t> Targets(const EngineState& s) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < s.keySpamTargetCount.load(); ++i) out.push_back(s.keySpamTargets[i].load());
  return out;
}

// A state far from the defaults in every field the texts carry.
void Scramble(EngineState& s) {
  s.autoHours = 1;
  s.autoMinutes = 2;
  s.autoSeconds = 3;
  s.autoMillis = 44;
  s.autoButton = 2;
  s.autoClickType = 1;
  s.autoRepeatMode = 0;
  s.autoRepeatTimes = 77;
  s.autoLocationMode = 1;
  s.autoFixedX = -640;
  s.autoFixedY = 480;
  s.trackMoves = false;
  s.trackClicks = false;
  s.trackScroll = false;
  s.trackKeys = false;
  s.trackRelative = true;
  s.playSpeed = 2.5f;
  s.playLoop = true;
  s.playLoopDelayMs = 1500;
  s.hkRec = 65;
  s.hkPlay = 66;
  s.hkAuto = 67;
  s.hkKeySpam = 68;
  s.hkUnlock = 69;
  s.keySpamHours = 4;
  s.keySpamMinutes = 5;
  s.keySpamSeconds = 6;
  s.keySpamMillis = 7;
  s.keySpamRepeatMode = 0;
  s.keySpamRepeatTimes = 8;
  s.keySpamTargets[0] = 81;
  s.keySpamTargets[1] = 87;
  s.keySpamTargets[2] = 69;
  s.keySpamTargetCount = 3;
  s.keySpamTargetKey = 81;
  s.keySpamChord = true;
  s.holdAuto = true;
  s.holdKeySpam = true;
}

TEST(SessionSettingsText, DefaultsAreWrittenAsThirtySixFields) {
  EngineState s;
  EXPECT_EQ(BuildSessionSettings(s),
            "0,0,0,5,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,119,118,0,117,0,0,0,5,1,10,120,32,32,0,0,0,"
            "121");
}

TEST(SessionSettingsText, RoundTripCarriesEveryField) {
  EngineState a;
  Scramble(a);
  const std::string text = BuildSessionSettings(a);
  EngineState b;
  ApplySessionSettings(b, text);
  EXPECT_EQ(BuildSessionSettings(b), text);
  EXPECT_EQ(Targets(b), (std::vector<std::uint32_t>{81, 87, 69}));
  EXPECT_FLOAT_EQ(b.playSpeed.load(), 2.5f);
}

TEST(SessionSettingsText, OlderTwentyThreeFieldLine) {
  EngineState a;
  Scramble(a);
  std::string full = BuildSessionSettings(a);
  // The first 23 fields only, as an older build wrote them.
  std::size_t cut = 0;
  for (int i = 0; i < 23; ++i) cut = full.find(',', cut) + 1;
  const std::string older = full.substr(0, cut - 1);

  EngineState b;
  b.keySpamTargetKey = 90;  // what the line leaves in place becomes the single target
  ApplySessionSettings(b, older);
  EXPECT_EQ(b.autoMillis.load(), 44);
  EXPECT_EQ(b.autoFixedX.load(), -640);
  EXPECT_TRUE(b.trackRelative.load());
  EXPECT_FLOAT_EQ(b.playSpeed.load(), 2.5f);
  EXPECT_EQ(b.playLoopDelayMs.load(), 1500);
  EXPECT_EQ(b.hkRec.load(), 65u);
  EXPECT_EQ(b.hkPlay.load(), 66u);
  EXPECT_EQ(b.hkAuto.load(), 67u);
  // Key-spammer fields keep their defaults; the list is the single target key.
  EXPECT_EQ(b.keySpamMillis.load(), 5);
  EXPECT_EQ(b.hkKeySpam.load(), 120u);
  EXPECT_EQ(Targets(b), (std::vector<std::uint32_t>{90}));
  EXPECT_FALSE(b.keySpamChord.load());
  EXPECT_FALSE(b.holdAuto.load());
}

TEST(SessionSettingsText, ShorterThanTwentyThreeAppliesNothing) {
  EngineState s;
  ApplySessionSettings(s, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1");
  EXPECT_EQ(BuildSessionSettings(s), BuildSessionSettings(EngineState{}));
}

TEST(SessionSettingsText, AFailingFieldEndsOnlyItsGroup) {
  EngineState a;
  Scramble(a);
  std::string text = BuildSessionSettings(a);
  // Field 5 (autoButton) becomes "x": fields 1-4 are stored, 5-23 are not; 24-36 still are.
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) start = text.find(',', start) + 1;
  text.replace(start, text.find(',', start) - start, "x");
  EngineState b;
  ApplySessionSettings(b, text);
  EXPECT_EQ(b.autoMillis.load(), 44);
  EXPECT_EQ(b.autoButton.load(), 0);
  EXPECT_TRUE(b.trackMoves.load());
  EXPECT_EQ(b.hkAuto.load(), 117u);
  EXPECT_EQ(b.keySpamMillis.load(), 7);
  EXPECT_EQ(b.hkUnlock.load(), 69u);
}

TEST(KeySpamList, BadItemSkippedAndOnlyThreeTaken) {
  struct Case {
    const char* list;
    std::vector<std::uint32_t> targets;
  } cases[] = {
      {"65|x|66|67|68", {65, 66, 67}}, {"", {}}, {"x|y", {}}, {" 70|71z", {70, 71}}, {"65", {65}},
  };
  for (const Case& c : cases) {
    EngineState s;
    ApplyKeySpamList(s, c.list);
    EXPECT_EQ(Targets(s), c.targets) << c.list;
    EXPECT_EQ(s.keySpamTargetKey.load(), 32u) << "the mirror is the text's own field";
  }
}

TEST(ProfileSettingsText, DefaultsAndRoundTrip) {
  EngineState s;
  EXPECT_EQ(BuildProfileSettings(s), "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0");
  Scramble(s);
  const std::string text = BuildProfileSettings(s);
  EngineState b;
  ApplyProfileSettings(b, text);
  EXPECT_EQ(BuildProfileSettings(b), text);
  // Macro options, hotkeys and holds are not per profile.
  EXPECT_TRUE(b.trackMoves.load());
  EXPECT_EQ(b.hkRec.load(), 119u);
  EXPECT_FALSE(b.holdAuto.load());
}

TEST(ProfileSettingsText, ShortTexts) {
  {
    EngineState s;
    ApplyProfileSettings(s, "9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9");  // 17 fields: nothing
    EXPECT_EQ(s.autoHours.load(), 0);
  }
  {
    EngineState s;
    s.keySpamChord = true;
    ApplyProfileSettings(s, "1,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,77");  // 18 fields
    EXPECT_EQ(s.autoHours.load(), 1);
    EXPECT_EQ(s.keySpamTargetKey.load(), 77u);
    EXPECT_EQ(Targets(s), (std::vector<std::uint32_t>{77}));
    EXPECT_FALSE(s.keySpamChord.load());
  }
  {
    EngineState s;
    // Field 17 fails: field 18 (the target key) is not stored.
    ApplyProfileSettings(s, "1,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,z,77,77,1");
    EXPECT_EQ(s.autoHours.load(), 1);
    EXPECT_EQ(s.keySpamTargetKey.load(), 32u);
    EXPECT_EQ(Targets(s), (std::vector<std::uint32_t>{77}));
    EXPECT_TRUE(s.keySpamChord.load());
  }
}

TEST(SaveToolSettingsToProfile, StoresIntoTheCurrentProfileOnly) {
  EngineState s;
  s.profiles = {Profile{"a", "", {}}, Profile{"b", "", {}}};
  s.currentProfile = 1;
  s.autoMillis = 250;
  SaveToolSettingsToProfile(s);
  EXPECT_EQ(s.profiles[0].settings, "");
  EXPECT_EQ(s.profiles[1].settings, BuildProfileSettings(s));
  s.currentProfile = 5;  // no such profile: nothing to store into
  SaveToolSettingsToProfile(s);
  EXPECT_EQ(s.profiles[0].settings, "");
}

TEST(NumberText, StandardConversionRules) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"12px", 12},
      {"  -7", -7},
      {"+5", 5},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
  EXPECT_EQ(ParseExactInt32("12"), 12);
  EXPECT_EQ(ParseExactInt32("12px"), std::nullopt);
  EXPECT_EQ(ParseExactInt32(" 12"), std::nullopt);
  EXPECT_EQ(ParseDouble(" 1.5s"), 1.5);
  EXPECT_EQ(ParseDouble("-0.25"), -0.25);
  EXPECT_EQ(ParseDouble("x"), std::nullopt);
  EXPECT_EQ(ParseDouble("1e999"), std::nullopt);
}

TEST(NumberText, SixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},       {12.345678, "12.3457"}, {1234.5678, "1234.57"},
               {1, "1"},           {999999.4, "999999"},   {1000000, "1e+06"},
               {0.0001, "0.0001"}, {0.00001, "1e-05"},     {-3.25, "-3.25"}};
  for (const Case& c : cases) {
    std::string out;
    AppendG6(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

TEST(NumberText, SixSignificantDigitsMatchTheExactConversion) {
  // The fast path must agree with the exactly rounded conversion everywhere, ties included.
  std::mt19937_64 rng(7);
  std::vector<double> values = {0.0001,      0.00099999949, 0.000999999500001,
                                999999.4999, 999999.5,      123456.5,
                                123457.5,    0.1234565,     1.0000005,
                                9.9999995,   99999.95,      0.5,
                                5e-5,        1e-4,          1e5,
                                1e6};
  for (int i = 0; i < 200000; ++i) {
    const int exponent = static_cast<int>(rng() % 12) - 6;
    const double mantissa = 1.0 + static_cast<double>(rng() % 1000000000) / 1e9 * 9.0;
    double v = mantissa * std::pow(10.0, exponent);
    if (i % 3 == 0) v = std::round(v * 1e6) / 1e6;  // short decimals, near ties
    values.push_back(i % 2 ? -v : v);
  }
  for (double v : values) {
    char expected[32];
    char* end = std::to_chars(expected, expected + 32, v, std::chars_format::general, 6).ptr;
    std::string got;
    AppendG6(got, v);
    ASSERT_EQ(got, std::string(expected, end)) << v;
  }
}

TEST(EventLine, WrittenAndReadBack) {
  UnifiedEvent e{EventKind::MouseButton, 12.345678, -5, 700, 2, 0, 0, 0};
  std::string line;
  AppendEventLine(line, e);
  EXPECT_EQ(line, "2,12.3457,-5,700,2,0,0,0");
  UnifiedEvent back;
  ASSERT_TRUE(ParseEventLine(line, back));
  EXPECT_EQ(back.time, 12.3457);
  EXPECT_EQ(back.y, 700);
}

}  // namespace
}  // namespace pw
