// The profile page functions: getProfiles, addProfile, deleteProfile, switchProfile,
// clearProfile.
#include <gtest/gtest.h>

#include "engine/tool_settings_text.h"
#include "persistence/persistence.h"

namespace pw {
namespace {

const std::string kDefaults = "0,0,0,5,0,0,1,10,0,0,0,0,0,0,5,1,10,32,32,0";
const std::string kFast = "0,0,1,0,0,0,1,10,0,0,0,0,0,0,5,1,10,65,65|66,1";

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.profiles = {Profile{kDefaultProfileName, kDefaults, {UnifiedEvent{}}},
                   Profile{"Fast", kFast, {UnifiedEvent{}, UnifiedEvent{}}}};
    s_.currentProfile = 0;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const Profile& p : s_.profiles) out.push_back(p.name);
    return out;
  }
  EngineState s_;
};

TEST_F(Profiles, GetProfilesObject) {
  s_.profiles[1].name = "Say \"hi\"";
  s_.currentProfile = 1;
  EXPECT_EQ(GetProfilesJson(s_),
            "{\"current\":1,\"names\":[\"Default Tracking Profile\",\"Say \\\"hi\\\"\"],\"cap\":3,"
            "\"defaultName\":\"Default Tracking Profile\"}");
}

TEST_F(Profiles, RenameGivesTheCurrentProfileANewNameOrSaysWhyNot) {
  struct Case {
    int current;
    std::string name;
    std::string reply;  // its start
  } cases[] = {
      {1, "Slow", "{\"ok\":true}"},
      {1, "Slow", "{\"ok\":true}"},  // its own name again
      {1, "", "{\"ok\":false,\"error\":\"A profile needs a name."},
      {1, "two\nlines", "{\"ok\":false,\"error\":\"A profile name cannot hold line breaks"},
      {1, kDefaultProfileName, "{\"ok\":false,\"error\":\"There is already a profile named"},
      {0, "Mine", "{\"ok\":false,\"error\":\"The default profile keeps its name."},
  };
  for (const Case& c : cases) {
    s_.currentProfile = c.current;
    const std::string reply = RenameProfile(s_, c.name);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.name << ": " << reply;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{kDefaultProfileName, "Slow"}));
  s_.recording = true;
  EXPECT_NE(RenameProfile(s_, "Other").find("Stop the recording"), std::string::npos);
}

TEST_F(Profiles, AddCopiesTheLiveToolsAndBecomesCurrent) {
  s_.autoMillis = 123;
  AddProfile(s_, "Third");
  EXPECT_EQ(Names(), (std::vector<std::string>{kDefaultProfileName, "Fast", "Third"}));
  EXPECT_EQ(s_.currentProfile.load(), 2);
  EXPECT_EQ(s_.profiles[2].settings, BuildProfileSettings(s_));
  EXPECT_TRUE(s_.profiles[2].events.empty());
}

TEST_F(Profiles, AddIsRefusedWhenItCannotBeStored) {
  struct Case {
    std::string name;
    bool recording;
    std::size_t count;  // profiles before the call
    bool added;
    std::string stored;
  } cases[] = {
      {"", false, 2, false, ""},
      {"Busy", true, 2, false, ""},
      {"Fourth", false, 3, false, ""},
      {"Line\r\nBreak\tTab", false, 2, true, "LineBreakTab"},    // no control characters
      {"\n\r\x01\x7f", false, 2, false, ""},                     // nothing left: like empty
      {"Caf\xc3\xa9, bar", false, 2, true, "Caf\xc3\xa9, bar"},  // UTF-8 and commas pass
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.count == 3) s_.profiles.push_back(Profile{"Third", "", {}});
    s_.recording = c.recording;
    AddProfile(s_, c.name);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s_.profiles.size(), c.count + (c.added ? 1 : 0));
    if (c.added)
      EXPECT_EQ(s_.profiles.back().name, c.stored);
    else
      EXPECT_EQ(s_.currentProfile.load(), 0);
  }
}

TEST_F(Profiles, DeletingTheDefaultProfileResetsIt) {
  s_.autoMillis = 999;
  s_.keySpamChord = true;
  DeleteProfile(s_);
  EXPECT_EQ(s_.profiles.size(), 2u);
  EXPECT_EQ(s_.autoMillis.load(), 5);
  EXPECT_FALSE(s_.keySpamChord.load());
  EXPECT_TRUE(s_.profiles[0].events.empty());
  EXPECT_EQ(s_.profiles[0].settings, kDefaults);
}

TEST_F(Profiles, DeletingAnotherProfileLoadsTheNextCurrent) {
  s_.profiles.push_back(Profile{"Last", "", {}});
  s_.currentProfile = 2;
  s_.autoMillis = 999;
  DeleteProfile(s_);  // removes "Last"; current clamps to "Fast" and its settings apply
  EXPECT_EQ(Names(), (std::vector<std::string>{kDefaultProfileName, "Fast"}));
  EXPECT_EQ(s_.currentProfile.load(), 1);
  EXPECT_EQ(BuildProfileSettings(s_), kFast);

  s_.profiles[0].settings = "";
  DeleteProfile(s_);  // removes "Fast"; the default profile has no text: tools reset
  EXPECT_EQ(Names(), std::vector<std::string>{kDefaultProfileName});
  EXPECT_EQ(BuildProfileSettings(s_), kDefaults);

  // A lone profile that is not the default one stays.
  s_.profiles = {Profile{"Only", kFast, {}}};
  s_.currentProfile = 0;
  DeleteProfile(s_);
  EXPECT_EQ(Names(), std::vector<std::string>{"Only"});

  s_.profiles = {Profile{"a", "", {}}, Profile{"b", "", {}}};
  s_.recording = true;
  DeleteProfile(s_);
  EXPECT_EQ(s_.profiles.size(), 2u);
}

TEST_F(Profiles, SwitchRules) {
  SwitchProfile(s_, "1");
  EXPECT_EQ(s_.currentProfile.load(), 1);
  EXPECT_EQ(BuildProfileSettings(s_), kFast);

  for (const char* bad : {"x", "", "2", "-1"}) {
    SwitchProfile(s_, bad);
    EXPECT_EQ(s_.currentProfile.load(), 1) << bad;
  }
  s_.recording = true;
  SwitchProfile(s_, "0");
  EXPECT_EQ(s_.currentProfile.load(), 1);
  s_.recording = false;

  // A profile without settings text resets the tools.
  s_.profiles[0].settings = "";
  SwitchProfile(s_, "0");
  EXPECT_EQ(s_.currentProfile.load(), 0);
  EXPECT_EQ(BuildProfileSettings(s_), kDefaults);
}

TEST_F(Profiles, ClearResetsTheToolsAndEmptiesTheCurrentProfile) {
  SwitchProfile(s_, "1");
  ClearProfile(s_);
  EXPECT_TRUE(s_.profiles[1].events.empty());
  EXPECT_EQ(s_.profiles[1].settings, kDefaults);
  EXPECT_EQ(BuildProfileSettings(s_), kDefaults);
  EXPECT_EQ(s_.profiles[0].events.size(), 1u);

  s_.recording = true;
  s_.profiles[1].events.push_back(UnifiedEvent{});
  ClearProfile(s_);
  EXPECT_EQ(s_.profiles[1].events.size(), 1u);
}

}  // namespace
}  // namespace pw
