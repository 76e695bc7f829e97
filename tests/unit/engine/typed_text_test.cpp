// The key spammer's text mode: each cycle types the whole text through the injector, a start
// needs a text, a desktop that cannot type text ends the run, and the text travels on the
// session's options line intact whatever it holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/tool_settings_text.h"
#include "engine_fixture.h"

namespace pw {
namespace {

using detail::CycleOutcome;

struct TypedText : test::EngineFixture {
  detail::KeySpamLocal local;
  CycleOutcome Cycle() { return detail::RunKeySpamCycle(s, deps, local).outcome; }
  std::vector<std::string> Typed() {
    std::vector<std::string> out;
    for (const auto& t : input.Typed()) out.push_back(t.text);
    return out;
  }
};

TEST_F(TypedText, EachCycleTypesTheWholeTextInsteadOfTheKeys) {
  ASSERT_TRUE(SetKeySpamText(s, "Hi, é€!"));
  s.keySpamTextOn = true;
  s.keySpamRepeatMode = 0;
  s.keySpamRepeatTimes = 3;
  s.reqKeySpamStart = true;
  ProcessRequests(s, deps);
  ASSERT_TRUE(s.keySpamming);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Cycle(), CycleOutcome::Worked);
  EXPECT_EQ(Cycle(), CycleOutcome::Again);
  EXPECT_FALSE(s.keySpamming);
  EXPECT_EQ(Typed(), (std::vector<std::string>(3, "Hi, é€!")));
  // The key list (Space by default) was not pressed; only the stop's releases went out.
  for (const auto& r : input.Records()) EXPECT_TRUE(r.flags & platform::kKeyUp);
}

TEST_F(TypedText, AStartNeedsWhatTheModeSends) {
  struct Case {
    bool textOn;
    const char* text;
    int keys;
    bool starts;
  } cases[] = {
      {true, "", 1, false},    // text mode with no text: the key list does not stand in
      {true, "a", 0, true},    // a text needs no keys
      {false, "a", 0, false},  // keys mode ignores the text
      {false, "", 1, true},
  };
  for (const Case& c : cases) {
    s.keySpamming = false;
    s.noKeysToPress = 0;
    ASSERT_TRUE(SetKeySpamText(s, c.text));
    s.keySpamTextOn = c.textOn;
    s.keySpamTargetCount = c.keys;
    for (auto flag : {&EngineState::reqKeySpamStart, &EngineState::reqKeySpamToggle}) {
      s.keySpamming = false;
      (s.*flag) = true;
      ProcessRequests(s, deps);
      EXPECT_EQ(s.keySpamming.load(), c.starts) << c.textOn << " '" << c.text << "' " << c.keys;
    }
    EXPECT_EQ(s.noKeysToPress.load(), c.starts ? 0u : 2u);
  }
}

TEST_F(TypedText, ADesktopThatCannotTypeEndsTheRunAndSaysSo) {
  input.SetTypesText(false);
  ASSERT_TRUE(SetKeySpamText(s, "abc"));
  s.keySpamTextOn = true;
  s.keySpamming = true;
  EXPECT_EQ(Cycle(), CycleOutcome::Again);
  EXPECT_FALSE(s.keySpamming);
  EXPECT_EQ(s.keySpamCount, 0);
  EXPECT_EQ(s.noKeysToPress, 1u);
}

TEST_F(TypedText, TheTextIsWellFormedUtf8WithinItsCap) {
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € and an emoji
      {"\xC3", false},                                 // cut short
      {"\x80"
       "a",
       false},                      // stray continuation byte
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {std::string(kKeySpamTextCap, 'x'), true},
      {std::string(kKeySpamTextCap + 1, 'x'), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetKeySpamText(s, "before"));
    EXPECT_EQ(SetKeySpamText(s, c.text), c.taken) << c.text.size();
    EXPECT_EQ(KeySpamText(s), c.taken ? c.text : "before");
  }
}

TEST_F(TypedText, TheOptionsLineCarriesTheTextIntact) {
  EXPECT_EQ(BuildSessionOptions(s), "");  // defaults write nothing
  const std::string text = "a,b=c%d\ne\xC3\xA9 \"q\"";
  ASSERT_TRUE(SetKeySpamText(s, text));
  s.keySpamTextOn = true;
  const std::string line = BuildSessionOptions(s);
  EXPECT_EQ(line, "keySpamTextOn=1,keySpamText=a%2Cb%3Dc%25d%0Ae%C3%A9%20%22q%22");
  EngineState back;
  ApplySessionOptions(back, line);
  EXPECT_TRUE(back.keySpamTextOn);
  EXPECT_EQ(KeySpamText(back), text);
}

TEST_F(TypedText, ABadTextItemIsLeftAloneWithoutHarmingTheRest) {
  for (const char* item : {"keySpamText=abc%2", "keySpamText=%ZZ", "keySpamText=%C3"}) {
    EngineState back;
    ASSERT_TRUE(SetKeySpamText(back, "kept"));
    ApplySessionOptions(back, std::string(item) + ",keySpamJitterMs=7");
    EXPECT_EQ(KeySpamText(back), "kept") << item;
    EXPECT_EQ(back.keySpamJitterMs, 7) << item;
  }
}

}  // namespace
}  // namespace pw
