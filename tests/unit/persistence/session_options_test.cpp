// The options line of the session file, both ways: files of the first release load unchanged
// in this program, and files of this program load in the first release, whose loader skips
// the options line and ignores nothing else.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/tool_settings_text.h"
#include "persistence/event_line.h"
#include "persistence/macro_file.h"
#include "persistence/page_functions.h"
#include "persistence/persistence.h"
#include "text/fields.h"

namespace pw {
namespace {

// The first release's loader, line by line as it shipped: the settings line, an optional
// current-profile line, then profiles with their settings and event lines; every other line
// before the first profile is dropped. Kept here so that a change of this program's file can
// be checked against the loader already installed on users' machines.
bool FirstReleaseLoad(EngineState& s, std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t cut = text.find('\n', pos);
    if (cut == std::string_view::npos) cut = text.size();
    std::string_view line = text.substr(pos, cut - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = cut + 1;
  }
  auto starts = [](std::string_view l, std::string_view p) { return l.substr(0, p.size()) == p; };
  if (lines.empty() || !starts(lines[0], "SETTINGS:")) return false;
  ApplySessionSettings(s, lines[0].substr(9));
  std::int32_t wanted = 0;
  if (lines.size() > 1 && starts(lines[1], "CURRENT:")) {
    wanted = std::atoi(std::string(lines[1].substr(8)).c_str());
  }
  std::vector<Profile> table;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (starts(l, "PROFILE:")) {
      table.push_back(Profile{std::string(l.substr(8)), {}, {}});
    } else if (table.empty() || l.empty()) {
      continue;
    } else if (starts(l, "PROFILESETTINGS:")) {
      table.back().settings = std::string(l.substr(16));
    } else if (UnifiedEvent e; ParseEventLine(l, e)) {
      table.back().events.push_back(e);
    }
  }
  if (table.empty()) return false;
  s.profiles = std::move(table);
  s.currentProfile = (wanted >= 0 && wanted < static_cast<int>(s.profiles.size())) ? wanted : 0;
  return true;
}

std::string LineOf(const UnifiedEvent& e) {
  std::string out;
  AppendEventLine(out, e);
  return out;
}

void SetEveryOption(EngineState& s) {
  s.playRepeatTimes = 7;
  s.hkPause = 19;
  s.autoJitterMs = 12;
  s.keySpamJitterMs = 3;
  s.autoOffsetRadius = 25;
  s.autoHoldMs = 40;
  s.autoStopAfterMs = 90'000;
  s.keySpamStopAfterMs = 5'000'000'000;
  s.timingSeed = 18'446'744'073'709'551'557ull;  // beyond 2^63: written as unsigned digits
  s.autoSequenceOn = true;
  SetClickSequence(s, {{10, 20, 0}, {-5, 7, 2}});
}

void FillTable(EngineState& s) {
  UnifiedEvent move;
  move.kind = EventKind::MouseMove;
  move.time = 0.25;
  move.x = 10;
  move.y = 20;
  UnifiedEvent key;
  key.kind = EventKind::Key;
  key.time = 1.5;
  key.vk = 65;
  key.down = 1;
  s.profiles = {Profile{kDefaultProfileName, BuildProfileSettings(s), {}},
                Profile{"Work", BuildProfileSettings(s), {move, key}}};
  s.currentProfile = 1;
}

std::string Written(EngineState& s) {
  SessionStore store;
  std::string text;
  EXPECT_TRUE(BuildSessionText(s, store, text));
  return text;
}

void ExpectSameTables(const EngineState& a, const EngineState& b) {
  ASSERT_EQ(a.profiles.size(), b.profiles.size());
  for (std::size_t i = 0; i < a.profiles.size(); ++i) {
    EXPECT_EQ(a.profiles[i].name, b.profiles[i].name);
    EXPECT_EQ(a.profiles[i].settings, b.profiles[i].settings);
    ASSERT_EQ(a.profiles[i].events.size(), b.profiles[i].events.size());
    for (std::size_t k = 0; k < a.profiles[i].events.size(); ++k) {
      EXPECT_EQ(LineOf(a.profiles[i].events[k]), LineOf(b.profiles[i].events[k]));
    }
  }
  EXPECT_EQ(a.currentProfile.load(), b.currentProfile.load());
  EXPECT_EQ(BuildSessionSettings(a), BuildSessionSettings(b));
}

TEST(SessionOptions, UnchangedOptionsWriteTheFirstReleasesFileExactly) {
  EngineState s;
  FillTable(s);
  const std::string text = Written(s);
  EXPECT_EQ(text.find("OPTIONS:"), std::string::npos);
  EXPECT_EQ(BuildSessionOptions(s), "");
}

TEST(SessionOptions, ChangedOptionsComeBackThroughTheFile) {
  EngineState s;
  SetEveryOption(s);
  FillTable(s);
  const std::string text = Written(s);
  EXPECT_NE(
      text.find("\r\nCURRENT:1\r\nOPTIONS:playRepeat=7,hkPause=19,autoJitterMs=12,"
                "keySpamJitterMs=3,autoOffsetRadius=25,autoHoldMs=40,autoStopAfterMs=90000,"
                "keySpamStopAfterMs=5000000000,timingSeed=18446744073709551557,autoSequenceOn=1,"
                "clickSequence=10:20:0|-5:7:2\r\nPROFILE:"),
      std::string::npos)
      << text;
  EngineState back;
  ASSERT_TRUE(ApplySessionText(back, text));
  EXPECT_EQ(BuildSessionOptions(back), BuildSessionOptions(s));
  ExpectSameTables(back, s);
}

TEST(SessionOptions, FileOfThisProgramLoadsInTheFirstReleaseAsWithoutOptions) {
  EngineState s;
  SetEveryOption(s);
  FillTable(s);
  const std::string text = Written(s);
  EngineState old;
  ASSERT_TRUE(FirstReleaseLoad(old, text));
  ExpectSameTables(old, s);
  // And exactly what that loader reads from the same file without the new line.
  std::string stripped = text;
  const auto at = stripped.find("OPTIONS:");
  stripped.erase(at, stripped.find('\n', at) + 1 - at);
  EngineState plain;
  ASSERT_TRUE(FirstReleaseLoad(plain, stripped));
  ExpectSameTables(old, plain);
}

TEST(SessionOptions, FileOfTheFirstReleaseLoadsWithTheDefaults) {
  // Written by the first release: no options line. Extra lines before the first profile were
  // dropped by it and still are, whatever they hold.
  const std::string text =
      "SETTINGS:0,0,1,0,0,0,1,10,0,0,0,1,1,1,1,0,1,0,500,65,118,0,117,0,0,0,5,1,10,120,32,32,0,0,"
      "0,121\r\nCURRENT:1\r\nsomething later\r\nPROFILE:Default Tracking "
      "Profile\r\nPROFILE:Work\r\n"
      "PROFILESETTINGS:0,0,1,0,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0\r\n3,0.5,0,0,0,65,1,0\r\n";
  EngineState fresh;
  EngineState viaOld;
  ASSERT_TRUE(ApplySessionText(fresh, text));
  ASSERT_TRUE(FirstReleaseLoad(viaOld, text));
  ExpectSameTables(fresh, viaOld);
  EXPECT_EQ(BuildSessionOptions(fresh), "");
}

TEST(SessionOptions, UnknownNamesAndBadValuesAreLeftAlone) {
  struct Case {
    const char* text;
    const char* after;  // BuildSessionOptions afterwards
  };
  const Case cases[] = {
      {"playRepeat=3", "playRepeat=3"},
      {"playRepeat=0", ""},        // below its range
      {"playRepeat=1000001", ""},  // above
      {"playRepeat=x", ""},
      {"futureOption=5,autoHoldMs=20", "autoHoldMs=20"},
      {"autoHoldMs", ""},  // no value
      {"=5,,autoJitterMs=4", "autoJitterMs=4"},
      {"hkPause=256", ""},
      {"timingSeed=-1", ""},                    // digits only
      {"timingSeed=18446744073709551616", ""},  // 2^64
      {"autoHoldMs=20,autoHoldMs=30", "autoHoldMs=30"},
      {"autoSequenceOn=2", ""},
      // Points that are not three exact numbers with a known button are dropped.
      {"clickSequence=1:2:3|4:5:1|x:1:0|1:2| 6:7:0|8:9:0:1", "clickSequence=4:5:1"},
      {"clickSequence=", ""},
  };
  for (const Case& c : cases) {
    EngineState s;
    ApplySessionOptions(s, c.text);
    EXPECT_EQ(BuildSessionOptions(s), c.after) << c.text;
  }
}

TEST(SessionOptions, StrictFormStoresAllOrNothing) {
  EngineState s;
  EXPECT_FALSE(ApplySessionOptionsStrict(s, "autoHoldMs=20,autoJitterMs=-1"));
  EXPECT_EQ(BuildSessionOptions(s), "");
  EXPECT_FALSE(ApplySessionOptionsStrict(s, "autoHoldMs=20,nonsense=1"));
  EXPECT_EQ(BuildSessionOptions(s), "");
  EXPECT_TRUE(ApplySessionOptionsStrict(s, "autoHoldMs=20,autoJitterMs=5"));
  EXPECT_EQ(BuildSessionOptions(s), "autoJitterMs=5,autoHoldMs=20");
}

// The options a profile keeps travel in its settings text, past the 20 fields.
TEST(ProfileOptions, EachProfileKeepsItsOwnThroughTheFileAndTheSwitch) {
  EngineState s;
  FillTable(s);  // both profiles at the defaults
  SwitchProfile(s, "1");
  SetEveryOption(s);
  SetKeySpamText(s, "Hi, there=1");
  s.keySpamTextOn = true;
  SaveToolSettingsToProfile(s);
  const std::string work = s.profiles[1].settings;
  EXPECT_EQ(work,
            "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0,playRepeat=7,autoJitterMs=12,"
            "keySpamJitterMs=3,autoOffsetRadius=25,autoHoldMs=40,autoStopAfterMs=90000,"
            "keySpamStopAfterMs=5000000000,autoSequenceOn=1,keySpamTextOn=1,"
            "clickSequence=10:20:0|-5:7:2,keySpamText=Hi%2C%20there%3D1");

  EngineState back;
  ASSERT_TRUE(ApplySessionText(back, Written(s)));
  ExpectSameTables(back, s);
  EXPECT_EQ(back.profiles[1].settings, work);

  SwitchProfile(back, "0");
  EXPECT_EQ(BuildProfileOptions(back), "") << "the default profile has none of its own";
  EXPECT_EQ(KeySpamText(back), "");
  EXPECT_EQ(back.hkPause.load(), 19u) << "hotkeys stay with the session";
  EXPECT_EQ(back.timingSeed.load(), 18'446'744'073'709'551'557ull);
  back.autoHoldMs = 15;
  SaveToolSettingsToProfile(back);
  SwitchProfile(back, "1");
  EXPECT_EQ(BuildProfileSettings(back), work);
  EXPECT_EQ(KeySpamText(back), "Hi, there=1");
  SwitchProfile(back, "0");
  EXPECT_EQ(BuildProfileOptions(back), "autoHoldMs=15");
}

// A reader that knows the 20 fields only sees the same fields, by the same rules, whether or
// not options follow them.
TEST(ProfileOptions, TheTwentyFieldsReadAsBeforeWithOptionsBehindThem) {
  EngineState s;
  s.autoMillis = 80;
  s.keySpamTargets[1] = 66;
  s.keySpamTargetCount = 2;
  s.keySpamChord = true;
  const std::string plain = BuildProfileSettings(s);
  SetEveryOption(s);
  const std::string withOptions = BuildProfileSettings(s);
  ASSERT_EQ(withOptions.substr(0, plain.size() + 1), plain + ",");
  const std::vector<std::string_view> fields = SplitFields(withOptions, ',');
  EXPECT_GT(fields.size(), 20u);
  EXPECT_EQ(fields[18], "32|66");
  EXPECT_EQ(fields[19], "1");

  // Options in a profile text that belong to the session are not taken from it.
  EngineState other;
  ApplyProfileSettings(other,
                       plain + ",hkPause=30,timingSeed=5,autoHoldMs=9,bogus=1,autoJitterMs=x");
  EXPECT_EQ(other.hkPause.load(), EngineState{}.hkPause.load());
  EXPECT_EQ(other.timingSeed.load(), EngineState{}.timingSeed.load());
  EXPECT_EQ(BuildProfileSettings(other), plain + ",autoHoldMs=9");
}

// Before options were kept per profile they were on the options line only: every profile of
// such a file starts with them, so that nothing the user set is lost on the first switch.
TEST(ProfileOptions, AFileFromBeforeGivesEveryProfileTheSessionsOptions) {
  const std::string old =
      "SETTINGS:" + BuildSessionSettings(EngineState{}) +
      "\r\nCURRENT:0\r\nOPTIONS:hkPause=19,autoJitterMs=12,keySpamText=ab\r\n"
      "PROFILE:" +
      std::string(kDefaultProfileName) +
      "\r\nPROFILESETTINGS:0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0\r\n"
      "PROFILE:Fast\r\nPROFILESETTINGS:0,0,1,0,0,0,1,10,0,0,0,0,0,0,5,1,10,65,65,0\r\n"
      "PROFILE:Empty\r\n";
  EngineState s;
  ASSERT_TRUE(ApplySessionText(s, old));
  EXPECT_EQ(s.profiles[0].settings,
            "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0,autoJitterMs=12,keySpamText=ab");
  SwitchProfile(s, "1");
  EXPECT_EQ(s.autoSeconds.load(), 1);
  EXPECT_EQ(s.autoJitterMs.load(), 12);
  EXPECT_EQ(KeySpamText(s), "ab");
  SwitchProfile(s, "2");  // no settings at all: the defaults
  EXPECT_EQ(s.autoJitterMs.load(), 0);
  EXPECT_EQ(KeySpamText(s), "");
  EXPECT_EQ(s.hkPause.load(), 19u);

  // A file written now where only one profile has options of its own is taken as it is.
  EngineState now;
  ASSERT_TRUE(ApplySessionText(now, old.substr(0, old.find("\r\nPROFILE:Fast")) +
                                        "\r\nPROFILE:Fast\r\nPROFILESETTINGS:0,0,1,0,0,0,1,10,0,"
                                        "0,0,0,0,0,5,1,10,65,65,0,autoHoldMs=3\r\n"));
  SwitchProfile(now, "0");
  EXPECT_EQ(BuildProfileOptions(now), "");
  SwitchProfile(now, "1");
  EXPECT_EQ(BuildProfileOptions(now), "autoHoldMs=3");
}

}  // namespace
}  // namespace pw
