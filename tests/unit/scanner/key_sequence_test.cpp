#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "recording.h"
#include "scanner/scanner.h"

namespace MacroScan {
namespace {

using namespace test;

// Held flags as letters: C(trl) A(lt) S(hift) W(in).
std::string Flags(const HeldMods& m) {
  std::string s;
  if (m.ctrl) s += 'C';
  if (m.alt) s += 'A';
  if (m.shift) s += 'S';
  if (m.win) s += 'W';
  return s;
}

TEST(FamilyOf, LeftRightAndGenericCodesAreOneFamily) {
  struct Case {
    std::uint32_t vk;
    ModFamily family;
  } cases[] = {
      {0x11, ModFamily::Ctrl},  {0xA2, ModFamily::Ctrl},  {0xA3, ModFamily::Ctrl},
      {0x12, ModFamily::Alt},   {0xA4, ModFamily::Alt},   {0xA5, ModFamily::Alt},
      {0x10, ModFamily::Shift}, {0xA0, ModFamily::Shift}, {0xA1, ModFamily::Shift},
      {0x5B, ModFamily::Win},   {0x5C, ModFamily::Win},   {0x5D, ModFamily::None},  // Apps key
      {0x41, ModFamily::None},  {0x0D, ModFamily::None},  {0x111, ModFamily::None},
      {0x15B, ModFamily::None},  // a Windows key code plus 256 is no Windows key
  };
  for (const Case& c : cases) EXPECT_EQ(FamilyOf(c.vk), c.family) << std::hex << c.vk;
}

TEST(BuildKeySequence, PressesCarryTheFlagsHeldBeforeThem) {
  using Entries = std::vector<std::pair<std::uint32_t, std::string>>;
  struct Case {
    const char* what;
    Recording rec;
    Entries want;
  } cases[] = {
      {"empty", Recording(), {}},
      {"mouse only", Recording().Mouse(0).Mouse(1), {}},
      {"ctrl+c",
       Recording().Down(kCtrl, 0).Down('C', 0).Up('C', 0).Up(kCtrl, 0),
       {{kCtrl, ""}, {'C', "C"}}},
      {"win then r", Recording().Down(kLWin, 0).Down('R', 0), {{kLWin, ""}, {'R', "W"}}},
      {"shift released before b",
       Recording().Down(kShift, 0).Down('A', 0).Up(kShift, 0).Down('B', 0),
       {{kShift, ""}, {'A', "S"}, {'B', ""}}},
      {"release without press", Recording().Up(kCtrl, 0).Down('C', 0), {{'C', ""}}},
      {"right alt twice", Recording().Down(kRAlt, 0).Down(kRAlt, 0), {{kRAlt, ""}, {kRAlt, "A"}}},
      // The flag follows the latest key of the family, not the count of keys down.
      {"left and right shift",
       Recording().Down(kLShift, 0).Down(kRShift, 0).Up(kRShift, 0).Down('A', 0),
       {{kLShift, ""}, {kRShift, "S"}, {'A', ""}}},
      {"generic release clears a left press",
       Recording().Down(kLCtrl, 0).Up(kCtrl, 0).Down('V', 0),
       {{kLCtrl, ""}, {'V', ""}}},
      {"all four held",
       Recording().Down(kCtrl, 0).Down(kAlt, 0).Down(kShift, 0).Down(kRWin, 0).Down('Q', 0),
       {{kCtrl, ""}, {kAlt, "C"}, {kShift, "CA"}, {kRWin, "CAS"}, {'Q', "CASW"}}},
      {"auto-repeat enters every press",
       Recording().Down('A', 0).Down('A', 0.5).Down('A', 0.6),
       {{'A', ""}, {'A', ""}, {'A', ""}}},
      {"other kinds are ignored",
       Recording().Down(kShift, 0).Mouse(0.1).Down('A', 0.2),
       {{kShift, ""}, {'A', "S"}}},
  };
  for (Case& c : cases) {
    const KeySequence keys = BuildKeySequence(c.rec.events);
    Entries got;
    for (const KeyEv& k : keys) got.emplace_back(k.ev->vk, Flags(k.mods));
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(BuildKeySequence, PerKeyAFamilyIsHeldWhileAnyOfItsKeysIsDown) {
  using Entries = std::vector<std::pair<std::uint32_t, std::string>>;
  struct Case {
    const char* what;
    Recording rec;
    Entries want;
  } cases[] = {
      {"left and right shift",
       Recording().Down(kLShift, 0).Down(kRShift, 0).Up(kRShift, 0).Down('A', 0),
       {{kLShift, ""}, {kRShift, "S"}, {'A', "S"}}},
      {"right ctrl released, left still down",
       Recording().Down(kRCtrl, 0).Down(kLCtrl, 0).Up(kRCtrl, 0).Down('V', 0).Up(kLCtrl, 0).Down(
           'W', 0),
       {{kRCtrl, ""}, {kLCtrl, "C"}, {'V', "C"}, {'W', ""}}},
      // The generic code is the left key, as the players send it.
      {"generic release clears a left press",
       Recording().Down(kLCtrl, 0).Up(kCtrl, 0).Down('V', 0),
       {{kLCtrl, ""}, {'V', ""}}},
      {"generic release leaves a right press",
       Recording().Down(kRAlt, 0).Down(kAlt, 0).Up(kAlt, 0).Down('V', 0),
       {{kRAlt, ""}, {kAlt, "A"}, {'V', "A"}}},
      {"both windows keys",
       Recording().Down(kLWin, 0).Down(kRWin, 0).Up(kLWin, 0).Down('E', 0),
       {{kLWin, ""}, {kRWin, "W"}, {'E', "W"}}},
      {"a key pressed twice is released once",
       Recording().Down(kLShift, 0).Down(kLShift, 0).Up(kLShift, 0).Down('A', 0),
       {{kLShift, ""}, {kLShift, "S"}, {'A', ""}}},
      {"release without press", Recording().Up(kRCtrl, 0).Down('C', 0), {{'C', ""}}},
  };
  for (Case& c : cases) {
    const KeySequence keys = BuildKeySequence(c.rec.events, KeyReading::PerKey);
    Entries got;
    for (const KeyEv& k : keys) got.emplace_back(k.ev->vk, Flags(k.mods));
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(BuildKeySequence, EntriesPointAtTheRecordedEvents) {
  Recording rec;
  rec.Mouse(0).Down('A', 1.5).Up('A', 2).Down('B', 2.5);
  const KeySequence keys = BuildKeySequence(rec.events);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ev, &rec.events[1]);
  EXPECT_EQ(keys[1].ev, &rec.events[3]);
}

TEST(BuildKeySequence, AnyNonZeroDownIsAPress) {
  Recording rec;
  rec.Down(kShift, 0);
  rec.events[0].down = 7;
  rec.Down('A', 1);
  const KeySequence keys = BuildKeySequence(rec.events);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys[1].mods.shift);
}

}  // namespace
}  // namespace MacroScan
