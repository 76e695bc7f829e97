// The slot table itself: what would go wrong if an entry pointed at the wrong member, carried
// the wrong default or name, or a place that walks it skipped one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/capture.h"
#include "engine/hotkey_slots.h"
#include "engine/tool_settings_text.h"
#include "engine_fixture.h"
#include "text/json_text.h"

namespace pw {
namespace {

TEST(HotkeySlots, EachSlotIsKnownByItsOwnNameAndStartsOnItsDefault) {
  EngineState fresh;
  EngineState scribbled;
  std::uint32_t code = 65;
  for (const HotkeySlot& h : kHotkeySlots) {
    if (h.member) (scribbled.*h.member).store(code++);
  }
  ResetHotkeys(scribbled);
  std::set<std::uint32_t> values;
  std::set<std::string_view> names;
  for (const HotkeySlot& h : kHotkeySlots) {
    SCOPED_TRACE(std::string(h.name));
    EXPECT_TRUE(values.insert(h.slot).second);
    EXPECT_TRUE(names.insert(h.name).second);
    EXPECT_EQ(ReassignSlotByName(std::string(h.name)), h.slot);
    EXPECT_EQ(ReassignSlotName(h.slot), h.name);
    if (!h.member) continue;
    EXPECT_EQ((fresh.*h.member).load(), h.defaultCode);
    EXPECT_EQ((scribbled.*h.member).load(), h.defaultCode);
  }
  // The defaults the program has always had.
  EXPECT_EQ(fresh.hkRec, 119u);
  EXPECT_EQ(fresh.hkPlay, 118u);
  EXPECT_EQ(fresh.hkAuto, 117u);
  EXPECT_EQ(fresh.hkKeySpam, 120u);
  EXPECT_EQ(fresh.hkUnlock, 121u);
  EXPECT_EQ(fresh.hkPause, 0u);
}

// One slot at a time on a key of its own, through the session file's texts: each is written
// in the place files have always kept it (a field of the settings text, or an item of the
// options line) and read back from there into the same slot.
TEST(HotkeySlots, EachSlotIsStoredInItsOwnPlaceOfTheSessionTexts) {
  struct Case {
    std::uint32_t slot;
    std::size_t field;       // 1-based field of the session settings text; 0: options line
    const char* optionItem;  // the options line's item for code 65
  };
  const Case cases[] = {
      {kReassignRec, 20, ""},    {kReassignPlay, 21, ""},
      {kReassignAuto, 23, ""},   {kReassignKeySpamHotkey, 30, ""},
      {kReassignUnlock, 36, ""}, {kReassignPause, 0, "hkPause=65"},
  };
  std::size_t withMember = 0;
  for (const HotkeySlot& h : kHotkeySlots) withMember += h.member ? 1 : 0;
  EXPECT_EQ(withMember, std::size(cases)) << "a slot the session file does not keep";
  EngineState defaults;
  const std::vector<std::string> before = SplitOn(BuildSessionSettings(defaults), ',');
  for (const Case& c : cases) {
    const HotkeySlot* mine = FindHotkeySlot(c.slot);
    ASSERT_NE(mine, nullptr);
    SCOPED_TRACE(std::string(mine->name));
    EngineState a;
    (a.*mine->member).store(65);
    const std::string settings = BuildSessionSettings(a);
    const std::string options = BuildSessionOptions(a);
    std::vector<std::string> expected = before;
    if (c.field) expected[c.field - 1] = "65";
    EXPECT_EQ(SplitOn(settings, ','), expected);
    EXPECT_EQ(options, c.optionItem);
    EngineState b;
    ApplySessionSettings(b, settings);
    ApplySessionOptions(b, options);
    for (const HotkeySlot& h : kHotkeySlots) {
      if (h.member) {
        EXPECT_EQ((b.*h.member).load(), &h == mine ? 65u : h.defaultCode) << h.name;
      }
    }
  }
}

struct SlotPresses : test::EngineFixture {};

// Every hotkey on a key of its own raises its own request, and only that one.
TEST_F(SlotPresses, EachSlotsKeyRaisesItsOwnRequest) {
  struct Case {
    std::uint32_t slot;
    std::atomic<bool> EngineState::*request;
  };
  const Case cases[] = {
      {kReassignRec, &EngineState::reqRecordToggle},
      {kReassignPlay, &EngineState::reqPlayToggle},
      {kReassignAuto, &EngineState::reqAutoToggle},
      {kReassignKeySpamHotkey, &EngineState::reqKeySpamToggle},
      {kReassignPause, &EngineState::reqPlayPause},
  };
  s.hkPause = 19;
  for (const Case& c : cases) {
    const HotkeySlot* h = FindHotkeySlot(c.slot);
    ASSERT_NE(h, nullptr);
    SCOPED_TRACE(std::string(h->name));
    for (const Case& other : cases) s.*other.request = false;
    EXPECT_TRUE(HandleHotkey(s, (s.*h->member).load()));
    for (const Case& other : cases) EXPECT_EQ((s.*other.request).load(), &other == &c);
  }
}

// Code 0 is an unassigned slot, not a key: nothing that arrives as 0 is swallowed or acts, even
// when a session file put a hotkey there.
TEST_F(SlotPresses, AnUnassignedSlotMatchesNoKey) {
  for (const HotkeySlot& h : kHotkeySlots) {
    if (!h.member) continue;
    SCOPED_TRACE(std::string(h.name));
    ResetHotkeys(s);
    (s.*h.member).store(0);
    EXPECT_FALSE(HandleHotkey(s, 0));
    EXPECT_TRUE(s.unlocked);
    EXPECT_FALSE(s.reqRecordToggle || s.reqPlayToggle || s.reqAutoToggle || s.reqKeySpamToggle ||
                 s.reqPlayPause);
    const platform::GrabSet g = WantedGrabs(s);
    EXPECT_EQ(std::count(g.keys.begin(), g.keys.end(), 0u), 0);
  }
}

}  // namespace
}  // namespace pw
