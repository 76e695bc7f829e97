#include "bridge/tool_settings.h"

#include <gtest/gtest.h>

#include "bridge/macro_exchange.h"
#include "engine/engine.h"
#include "engine/tool_settings_text.h"
#include "text/json_text.h"

namespace pw {
namespace {

constexpr char kDefaults[] =
    "{\"sh\":0,\"sm\":0,\"ss\":0,\"sms\":5,\"sbtn\":0,\"stype\":0,\"rptMode\":1,\"rptTimes\":10,"
    "\"locMode\":0,\"fixedX\":0,\"fixedY\":0,\"tmv\":true,\"tclk\":true,\"tscr\":true,"
    "\"tkey\":true,\"trel\":false,\"tspd\":1,\"tloop\":false,\"tloopMs\":500,\"ksh\":0,"
    "\"ksm\":0,\"kss\":0,\"ksms\":5,\"ksRptMode\":1,\"ksRptTimes\":10,\"holdAuto\":false,"
    "\"holdKeySpam\":false}";

TEST(GetSettingsJson, DefaultsByteForByte) {
  EngineState s;
  EXPECT_EQ(GetSettingsJson(s), kDefaults);
}

TEST(GetSettingsJson, SpeedAsAStreamPrintsIt) {
  EngineState s;
  for (auto [v, text] : {std::pair{1.5f, "1.5"}, {0.25f, "0.25"}, {0.1f, "0.1"}, {100.0f, "100"}}) {
    s.playSpeed = v;
    EXPECT_NE(GetSettingsJson(s).find(std::string("\"tspd\":") + text + ","), std::string::npos)
        << text;
  }
  s.autoLocationMode = 1;
  s.autoFixedX = 640;
  s.autoFixedY = 480;
  EXPECT_NE(GetSettingsJson(s).find("\"locMode\":1,\"fixedX\":640,\"fixedY\":480,"),
            std::string::npos);
}

TEST(UpdateSpammer, StoresNineFieldsOrNothing) {
  struct Case {
    const char* arg;
    bool stored;
  } cases[] = {
      {"0,1,0,0,0,0,1,10,0", true},             // a 60-second interval
      {"0,1,0,0,0,0,1,10,0,7,7", true},         // extra fields ignored
      {" 0,1,0,0x,0,0,1,10,0", true},           // blanks before, text after a number
      {"0,1,0", false},                         // too few
      {"0,1,0,0,x,0,1,10,0", false},            // one field not a number: nothing at all
      {"0,1,0,0,0,0,1,10,", false},             // trailing comma adds no ninth field
      {"0,1,0,0,0,0,1,10,99999999999", false},  // out of range
  };
  for (const Case& c : cases) {
    EngineState s;
    UpdateSpammer(s, c.arg);
    EXPECT_EQ(s.autoMinutes.load() == 1, c.stored) << c.arg;
    EXPECT_EQ(s.autoMillis.load(), c.stored ? 0 : 5) << c.arg;  // an earlier field as well
  }
  EngineState s;
  UpdateSpammer(s, StripJsonArray("[1,2,3,4,1,1,0,7,1]"));
  EXPECT_EQ(GetSettingsJson(s).rfind(
                "{\"sh\":1,\"sm\":2,\"ss\":3,\"sms\":4,\"sbtn\":1,\"stype\":1,\"rptMode\":0,"
                "\"rptTimes\":7,\"locMode\":1,\"fixedX\":0,\"fixedY\":0,",
                0),
            0u);
}

TEST(UpdateKeySpam, StoresSixFieldsOrNothing) {
  EngineState s;
  UpdateKeySpam(s, "0,0,1,0,0,3,99");
  EXPECT_EQ(s.keySpamSeconds.load(), 1);
  EXPECT_EQ(s.keySpamMillis.load(), 0);
  EXPECT_EQ(s.keySpamRepeatMode.load(), 0);
  EXPECT_EQ(s.keySpamRepeatTimes.load(), 3);

  EngineState t;
  UpdateKeySpam(t, "9,9,9,9,9,nine");
  UpdateKeySpam(t, "9,9,9,9,9");
  EXPECT_EQ(t.keySpamHours.load(), 0);
  EXPECT_EQ(t.keySpamMillis.load(), 5);
}

TEST(SetKeySpamChordMode, OnlyTheTextOneTurnsItOn) {
  struct Case {
    const char* json;
    bool chord;
  } cases[] = {
      {"[1]", true}, {"[\"1\"]", true}, {"[\"true\"]", false}, {"[0]", false}, {"[]", false}};
  for (const Case& c : cases) {
    EngineState s;
    s.keySpamChord = !c.chord;
    SetKeySpamChordMode(s, StripJsonArray(c.json));
    EXPECT_EQ(s.keySpamChord.load(), c.chord) << c.json;
  }
}

TEST(MacroOptions, FiltersPlaybackAndHoldsAllOrNothing) {
  EngineState s;
  SetRecordFilters(s, "0,1,0,1,1");
  EXPECT_NE(GetSettingsJson(s).find(
                "\"tmv\":false,\"tclk\":true,\"tscr\":false,\"tkey\":true,\"trel\":true,"),
            std::string::npos);
  SetRecordFilters(s, "1,1,1,1");      // too few
  SetRecordFilters(s, "1,1,1,1,yes");  // not a flag
  EXPECT_FALSE(s.trackMoves.load());

  SetPlaybackOptions(s, "2.5,1,250");
  EXPECT_NE(GetSettingsJson(s).find("\"tspd\":2.5,\"tloop\":true,\"tloopMs\":250,"),
            std::string::npos);
  for (const char* bad :
       {"0,1,10", "-1,1,10", "x,1,10", "nan,1,10", "inf,0,10", "1,1,-5", "1,2,10", "1,1"}) {
    SetPlaybackOptions(s, bad);
    EXPECT_EQ(s.playSpeed.load(), 2.5f) << bad;
    EXPECT_EQ(s.playLoopDelayMs.load(), 250) << bad;
  }

  SetHoldOptions(s, "1,0");
  EXPECT_TRUE(s.holdAuto.load());
  EXPECT_FALSE(s.holdKeySpam.load());
  SetHoldOptions(s, "0");
  EXPECT_TRUE(s.holdAuto.load());
}

TEST(PickLocation, SetsPicking) {
  EngineState s;
  PickLocation(s);
  EXPECT_TRUE(s.pickingLocation.load());
}

}  // namespace
}  // namespace pw

#include "bridge/macro_exchange.h"

namespace pw {
namespace {

TEST(Steering, PlaybackObjectAndRepeatCount) {
  EngineState s;
  EXPECT_EQ(GetPlaybackJson(s),
            "{\"playing\":false,\"paused\":false,\"event\":0,\"events\":0,\"elapsedMs\":0,"
            "\"totalMs\":0,\"pass\":0,\"repeat\":1,\"loop\":false,\"hkPause\":\"\","
            "\"countdownMs\":0}");
  struct Case {
    const char* arg;
    std::int32_t repeat;
  } cases[] = {{"5", 5},       {"1000000", 1000000}, {"0", 1000000}, {"-2", 1000000},
               {"x", 1000000}, {"", 1000000},        {"1", 1}};
  for (const Case& c : cases) {
    SetPlayRepeat(s, c.arg);
    EXPECT_EQ(s.playRepeatTimes.load(), c.repeat) << c.arg;
  }
  s.playing = true;
  s.playPaused = true;
  s.playEventIndex = 3;
  s.playEventCount = 9;
  EXPECT_NE(GetPlaybackJson(s).find("\"playing\":true,\"paused\":true,\"event\":3,\"events\":9,"),
            std::string::npos);
  s.playCountdownMs = 2500;
  EXPECT_NE(GetPlaybackJson(s).find("\"countdownMs\":2500}"), std::string::npos);
  s.playing = false;  // a pause left behind by a stopped playback is not reported
  EXPECT_NE(GetPlaybackJson(s).find("\"paused\":false"), std::string::npos);
}

TEST(Steering, StartDelaysPerToolAllOrNothing) {
  EngineState s;
  s.profiles = {Profile{"a", "", {}}};
  EXPECT_EQ(GetStartDelaysJson(s),
            "{\"auto\":{\"delayMs\":0,\"atMs\":0},\"keyspam\":{\"delayMs\":0,\"atMs\":0},"
            "\"play\":{\"delayMs\":0,\"atMs\":0}}");
  SetStartDelay(s, "auto,5000,0");
  SetStartDelay(s, "play,0,1767225600000");
  for (const char* bad : {"keyspam,-1,0", "keyspam,5,x", "mouse,5,0", "keyspam,5", ""}) {
    SetStartDelay(s, bad);
  }
  EXPECT_EQ(GetStartDelaysJson(s),
            "{\"auto\":{\"delayMs\":5000,\"atMs\":0},\"keyspam\":{\"delayMs\":0,\"atMs\":0},"
            "\"play\":{\"delayMs\":0,\"atMs\":1767225600000}}");
  // Kept with the profile, like the other tool settings.
  EXPECT_NE(s.profiles[0].settings.find("autoStartDelayMs=5000"), std::string::npos);
  EXPECT_NE(s.profiles[0].settings.find("playStartAtMs=1767225600000"), std::string::npos);
}

TEST(Steering, TimingAllOrNothing) {
  EngineState s;
  EXPECT_EQ(GetTimingJson(s),
            "{\"autoJitterMs\":0,\"keySpamJitterMs\":0,\"offsetRadius\":0,\"holdMs\":0,"
            "\"autoStopAfterMs\":0,\"keySpamStopAfterMs\":0,\"seed\":\"0\"}");
  SetTiming(s, "10,5,20,30,60000,1000,18446744073709551615");
  EXPECT_EQ(GetTimingJson(s),
            "{\"autoJitterMs\":10,\"keySpamJitterMs\":5,\"offsetRadius\":20,\"holdMs\":30,"
            "\"autoStopAfterMs\":60000,\"keySpamStopAfterMs\":1000,"
            "\"seed\":\"18446744073709551615\"}");
  const std::string before = GetTimingJson(s);
  for (const char* bad : {"1,2,3,4,5,6",        // too few
                          "1,2,3,4,5,6,7,8",    // too many
                          "-1,2,3,4,5,6,7",     // negative variation
                          "1,2,3,60001,5,6,7",  // hold longer than a minute
                          "1,2,3,4,5,6,seven"}) {
    SetTiming(s, bad);
    EXPECT_EQ(GetTimingJson(s), before) << bad;
  }
}

TEST(ClickSequencePage, FunctionsCheckTheirArguments) {
  EngineState s;
  EXPECT_EQ(GetClickSequenceJson(s), "{\"on\":false,\"picking\":false,\"cap\":64,\"points\":[]}");
  for (const char* bad : {"3", "-1", "x", "", "1.5"}) {
    PickSequencePoint(s, bad);
    EXPECT_EQ(s.pickingSequence.load(), 0u) << bad;
  }
  PickSequencePoint(s, "1");
  EXPECT_EQ(s.pickingSequence.load(), 2u);
  SetClickSequence(s, {{1, 2, 0}, {3, 4, 1}});
  SetClickSequenceOn(s, "true");  // only "1" and "0"
  EXPECT_FALSE(s.autoSequenceOn.load());
  SetClickSequenceOn(s, "1");
  SetSequencePointButtonFromPage(s, "1,2");
  SetSequencePointButtonFromPage(s, "0,9");  // no such button
  SetSequencePointButtonFromPage(s, "0");    // too few
  RemoveSequencePoint(s, "0x");              // not a number
  EXPECT_EQ(GetClickSequenceJson(s),
            "{\"on\":true,\"picking\":true,\"cap\":64,\"points\":[{\"x\":1,\"y\":2,\"button\":0},"
            "{\"x\":3,\"y\":4,\"button\":2}]}");
  RemoveSequencePoint(s, "0");
  ClearClickSequence(s);
  EXPECT_EQ(GetClickSequenceJson(s), "{\"on\":true,\"picking\":false,\"cap\":64,\"points\":[]}");
  // A full sequence takes no more picks.
  for (int i = 0; i < kClickSequenceCap; ++i) AppendSequencePoint(s, {i, i, 0});
  PickSequencePoint(s, "0");
  EXPECT_EQ(s.pickingSequence.load(), 0u);
}

TEST(IsThemeKey, LowerCaseDigitsAndDashUpTo32) {
  for (const char* ok : {"pulsewright", "dark-2", "a", "abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_TRUE(IsThemeKey(ok)) << ok;
  }
  for (const char* bad :
       {"", "Dark", "a b", "../x", "a_b", "abcdefghijklmnopqrstuvwxyz0123456", "\xc3\xa9"}) {
    EXPECT_FALSE(IsThemeKey(bad)) << bad;
  }
}

TEST(KeySpamTextPage, ReadsBackAndChecksItsArguments) {
  struct Case {
    const char* arg;
    bool on;
    const char* text;  // what is stored afterwards
  } cases[] = {
      {"1,Hi%2C%20%C3%A9", true, "Hi, \xC3\xA9"},
      {"0,Hi", false, "Hi"},
      {"1,", true, ""},
      {"2,Hi", false, "old"},     // not a flag
      {"1", false, "old"},        // no text part
      {"1,%C3", false, "old"},    // not UTF-8
      {"1,bad%2", false, "old"},  // cut escape
  };
  for (const Case& c : cases) {
    EngineState s;
    ASSERT_TRUE(SetKeySpamText(s, "old"));
    SetKeySpamTextFromPage(s, c.arg);
    EXPECT_EQ(s.keySpamTextOn.load(), c.on) << c.arg;
    EXPECT_EQ(KeySpamText(s), c.text) << c.arg;
  }
  EngineState s;
  SetKeySpamTextFromPage(s, "1,%22q%22%0A");
  EXPECT_EQ(GetKeySpamTextJson(s), "{\"on\":true,\"cap\":1000,\"text\":\"\\\"q\\\"\\n\"}");
}

// Every page call that changes an option a profile keeps stores it into the current profile,
// so that switching away and back finds it again.
TEST(ProfileOptionsPage, EachChangeIsStoredIntoTheCurrentProfile) {
  struct Case {
    void (*call)(EngineState&, const std::string&);
    const char* arg;
    const char* stored;  // among the options of the stored text
  };
  const Case cases[] = {
      {SetPlayRepeat, "4", "playRepeat=4"},
      {SetTiming, "5,6,7,8,9000,10000,3",
       "autoJitterMs=5,keySpamJitterMs=6,autoOffsetRadius=7,"
       "autoHoldMs=8,autoStopAfterMs=9000,keySpamStopAfterMs=10000"},
      {SetClickSequenceOn, "1", "autoSequenceOn=1"},
      {SetKeySpamTextFromPage, "1,a%2Cb", "keySpamText=a%2Cb"},
      {RemoveSequencePoint, "0", "clickSequence=3:4:0"},
      {SetSequencePointButtonFromPage, "1,2", "clickSequence=1:2:0|3:4:2"},
      {[](EngineState& s, const std::string&) { ClearClickSequence(s); }, "", ""},
  };
  for (const Case& c : cases) {
    EngineState s;
    SetClickSequence(s, {{1, 2, 0}, {3, 4, 0}});
    s.profiles = {Profile{"a", "", {}}};
    const std::string before = BuildProfileSettings(s);
    c.call(s, c.arg);
    const std::string after = BuildProfileSettings(s);
    EXPECT_NE(after, before) << c.arg;
    EXPECT_EQ(s.profiles[0].settings, after) << c.arg;
    EXPECT_NE(s.profiles[0].settings.find(c.stored), std::string::npos) << c.arg;
  }
}

// An import replaces the recording the way a new recording does: undoRecord brings the old one
// back, and a second undo the imported one. Nothing to undo when the profile was empty.
TEST(ApplyImportedMacro, TheReplacedRecordingIsOneUndoAway) {
  auto events = [](std::size_t n) {
    std::vector<UnifiedEvent> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i].time = static_cast<double>(i);
    return out;
  };
  EngineState s;
  {
    MutexLock lock(s.profilesMutex);
    s.profiles = {Profile{kDefaultProfileName, "", events(14)}};
  }
  PendingImport pending;
  pending.profile = Profile{"imported", "", events(3)};
  EXPECT_EQ(ApplyImportedMacro(s, pending), "{\"ok\":true,\"events\":3}");
  auto count = [&] {
    MutexLock lock(s.profilesMutex);
    return s.profiles[0].events.size();
  };
  EXPECT_EQ(count(), 3u);
  ASSERT_TRUE(CanUndoRecord(s));
  UndoRecord(s);
  EXPECT_EQ(count(), 14u);
  UndoRecord(s);
  EXPECT_EQ(count(), 3u);

  // Into an empty profile there is nothing to bring back.
  EngineState empty;
  {
    MutexLock lock(empty.profilesMutex);
    empty.profiles = {Profile{kDefaultProfileName, "", {}}};
  }
  pending.profile = Profile{"imported", "", events(2)};
  EXPECT_EQ(ApplyImportedMacro(empty, pending), "{\"ok\":true,\"events\":2}");
  EXPECT_FALSE(CanUndoRecord(empty));

  // While a recording runs nothing is replaced and the macro is kept for a later apply.
  s.recording = true;
  pending.profile = Profile{"imported", "", events(5)};
  EXPECT_EQ(ApplyImportedMacro(s, pending), "{\"ok\":false}");
  EXPECT_EQ(count(), 3u);
  EXPECT_TRUE(pending.profile.has_value());
}

}  // namespace
}  // namespace pw
