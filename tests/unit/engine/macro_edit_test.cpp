#include "engine/macro_edit.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace pw {
namespace {

UnifiedEvent Move(double t, int x, int y) { return {EventKind::MouseMove, t, x, y}; }
UnifiedEvent KeyAt(double t, std::uint32_t vk, bool down) {
  UnifiedEvent e{EventKind::Key, t};
  e.vk = vk;
  e.down = down ? 1 : 0;
  return e;
}

// Four events: move at 0.5, key down at 1, key up at 1.5, move at 4 (a 2.5 s pause before it).
std::vector<UnifiedEvent> Sample() {
  return {Move(0.5, 10, 20), KeyAt(1.0, 65, true), KeyAt(1.5, 65, false), Move(4.0, 30, 40)};
}

MacroEdit Edit(MacroEditOp op, std::size_t first, std::size_t last = 0, double value = 0.0) {
  MacroEdit e;
  e.op = op;
  e.first = first;
  e.last = last;
  e.value = value;
  return e;
}

TEST(ApplyMacroEdit, TimingEditsKeepTheGapsThatFollow) {
  struct Case {
    const char* what;
    MacroEdit edit;
    std::vector<double> times;
  } cases[] = {
      {"delay of the first event", Edit(MacroEditOp::SetDelay, 0, 0, 0.0), {0.0, 0.5, 1.0, 3.5}},
      {"longer delay", Edit(MacroEditOp::SetDelay, 2, 0, 1.0), {0.5, 1.0, 2.0, 4.5}},
      {"shift later", Edit(MacroEditOp::Shift, 1, 0, 2.0), {0.5, 3.0, 3.5, 6.0}},
      {"shift earlier up to the event ahead",
       Edit(MacroEditOp::Shift, 1, 0, -0.5),
       {0.5, 0.5, 1.0, 3.5}},
      {"scale a range", Edit(MacroEditOp::Scale, 1, 3, 2.0), {0.5, 1.0, 2.0, 4.5}},
      {"squeeze a range", Edit(MacroEditOp::Scale, 0, 4, 0.5), {0.5, 0.75, 1.0, 2.25}},
      {"trim pauses over 1 s", Edit(MacroEditOp::TrimGaps, 0, 0, 1.0), {0.5, 1.0, 1.5, 2.5}},
      {"trim every pause to 0.2 s", Edit(MacroEditOp::TrimGaps, 0, 0, 0.2), {0.2, 0.4, 0.6, 0.8}},
  };
  for (const Case& c : cases) {
    auto ev = Sample();
    std::string error;
    auto change = ApplyMacroEdit(ev, c.edit, error);
    ASSERT_TRUE(change) << c.what << ": " << error;
    ASSERT_EQ(ev.size(), 4u) << c.what;
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(ev[i].time, c.times[i]) << c.what << " #" << i;
    // Everything but the times stays.
    for (std::size_t i = 0; i < 4; ++i) {
      UnifiedEvent a = ev[i], b = Sample()[i];
      a.time = b.time = 0;
      EXPECT_EQ(a, b) << c.what;
    }
    RevertMacroChange(ev, *change);
    EXPECT_EQ(ev, Sample()) << c.what << " reverted";
  }
}

TEST(ApplyMacroEdit, RefusalsChangeNothing) {
  UnifiedEvent wheelWithoutTurn{EventKind::Wheel, 1.2};
  UnifiedEvent tooEarly = Move(0.1, 1, 1);
  UnifiedEvent toggle{EventKind::ToolToggle, 1.2};
  toggle.vk = 1;
  MacroEdit insertWheel = Edit(MacroEditOp::Insert, 2);
  insertWheel.event = wheelWithoutTurn;
  MacroEdit insertEarly = Edit(MacroEditOp::Insert, 2);
  insertEarly.event = tooEarly;
  MacroEdit insertToggle = Edit(MacroEditOp::Insert, 2);
  insertToggle.event = toggle;
  MacroEdit insertPastEnd = Edit(MacroEditOp::Insert, 5);
  insertPastEnd.event = Move(9, 1, 1);
  MacroEdit positionOfKey = Edit(MacroEditOp::SetPosition, 1);
  MacroEdit farPosition = Edit(MacroEditOp::SetPosition, 0);
  farPosition.x = 5'000'000;
  struct Case {
    const char* what;
    MacroEdit edit;
  } cases[] = {
      {"empty delete range", Edit(MacroEditOp::Delete, 2, 2)},
      {"reversed delete range", Edit(MacroEditOp::Delete, 3, 1)},
      {"delete past the end", Edit(MacroEditOp::Delete, 2, 5)},
      {"delay of a missing event", Edit(MacroEditOp::SetDelay, 4, 0, 1.0)},
      {"negative delay", Edit(MacroEditOp::SetDelay, 1, 0, -0.1)},
      {"delay not a number", Edit(MacroEditOp::SetDelay, 1, 0, std::nan(""))},
      {"shift before the event ahead", Edit(MacroEditOp::Shift, 1, 0, -0.6)},
      {"shift of the first before the start", Edit(MacroEditOp::Shift, 0, 0, -0.6)},
      {"shift by nothing", Edit(MacroEditOp::Shift, 1, 0, 0.0)},
      {"scale by zero", Edit(MacroEditOp::Scale, 0, 4, 0.0)},
      {"scale by a negative factor", Edit(MacroEditOp::Scale, 0, 4, -2.0)},
      {"scale past the end", Edit(MacroEditOp::Scale, 1, 9, 2.0)},
      {"trim with no pause that long", Edit(MacroEditOp::TrimGaps, 0, 0, 3.0)},
      {"trim to a negative pause", Edit(MacroEditOp::TrimGaps, 0, 0, -1.0)},
      {"insert a wheel without a turn", insertWheel},
      {"insert out of time order", insertEarly},
      {"insert a tool toggle", insertToggle},
      {"insert past the end", insertPastEnd},
      {"position of a key", positionOfKey},
      {"position off any screen", farPosition},
  };
  for (const Case& c : cases) {
    auto ev = Sample();
    std::string error;
    EXPECT_FALSE(ApplyMacroEdit(ev, c.edit, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(ev, Sample()) << c.what;
  }
}

TEST(ApplyMacroEdit, DeleteInsertAndPosition) {
  auto ev = Sample();
  std::string error;
  auto del = ApplyMacroEdit(ev, Edit(MacroEditOp::Delete, 1, 3), error);
  ASSERT_TRUE(del);
  EXPECT_EQ(ev, (std::vector<UnifiedEvent>{Move(0.5, 10, 20), Move(4.0, 30, 40)}));

  MacroEdit ins = Edit(MacroEditOp::Insert, 1);
  ins.event = KeyAt(2.0, 13, true);
  ASSERT_TRUE(ApplyMacroEdit(ev, ins, error)) << error;
  EXPECT_EQ(ev[1], KeyAt(2.0, 13, true));
  EXPECT_EQ(ev.size(), 3u);

  MacroEdit pos = Edit(MacroEditOp::SetPosition, 2);
  pos.x = 700;
  pos.y = -5;  // a monitor left of or above the first one
  auto moved = ApplyMacroEdit(ev, pos, error);
  ASSERT_TRUE(moved) << error;
  EXPECT_EQ(ev[2], Move(4.0, 700, -5));
  EXPECT_EQ(moved->removed.size(), 1u) << "a position change keeps only the one event";
}

TEST(MacroHistory, UndoAndRedoWalkTheEdits) {
  auto ev = Sample();
  MacroHistory h;
  h.Follow(0, ev);
  std::string error;
  std::vector<std::vector<UnifiedEvent>> states{ev};
  for (const MacroEdit& e : {Edit(MacroEditOp::Delete, 0, 1), Edit(MacroEditOp::Shift, 1, 0, 1.0),
                             Edit(MacroEditOp::TrimGaps, 0, 0, 0.1)}) {
    auto c = ApplyMacroEdit(ev, e, error);
    ASSERT_TRUE(c) << error;
    h.Record(std::move(*c), ev);
    states.push_back(ev);
  }
  for (int i = 2; i >= 0; --i) {
    ASSERT_TRUE(h.Undo(ev));
    EXPECT_EQ(ev, states[static_cast<std::size_t>(i)]) << "undo to " << i;
  }
  EXPECT_FALSE(h.Undo(ev));
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(h.Redo(ev));
    EXPECT_EQ(ev, states[i]) << "redo to " << i;
  }
  EXPECT_FALSE(h.Redo(ev));

  // A new edit after an undo drops what could have been redone.
  ASSERT_TRUE(h.Undo(ev));
  auto c = ApplyMacroEdit(ev, Edit(MacroEditOp::Delete, 0, 1), error);
  ASSERT_TRUE(c);
  h.Record(std::move(*c), ev);
  EXPECT_FALSE(h.CanRedo());
}

TEST(MacroHistory, ForgetsItselfWhenTheRecordingChangesElsewhere) {
  auto ev = Sample();
  MacroHistory h;
  h.Follow(0, ev);
  std::string error;
  auto c = ApplyMacroEdit(ev, Edit(MacroEditOp::Delete, 0, 1), error);
  h.Record(std::move(*c), ev);
  h.Follow(0, ev);
  EXPECT_TRUE(h.CanUndo()) << "same profile, same events";
  h.Follow(1, ev);
  EXPECT_FALSE(h.CanUndo()) << "another profile";

  c = ApplyMacroEdit(ev, Edit(MacroEditOp::Delete, 0, 1), error);
  h.Record(std::move(*c), ev);
  ev.push_back(Move(9.0, 1, 1));  // a recording continued
  h.Follow(1, ev);
  EXPECT_FALSE(h.CanUndo());
}

TEST(MacroHistory, KeepsTheNewestStepsWithinItsBudget) {
  std::vector<UnifiedEvent> ev(10, Move(0, 0, 0));
  MacroHistory h;
  h.Follow(0, ev);
  std::string error;
  for (std::size_t i = 0; i < MacroHistory::kMaxSteps + 5; ++i) {
    MacroEdit e = Edit(MacroEditOp::SetPosition, 0);
    e.x = static_cast<std::int32_t>(i + 1);
    auto c = ApplyMacroEdit(ev, e, error);
    h.Record(std::move(*c), ev);
  }
  std::size_t undone = 0;
  while (h.Undo(ev)) ++undone;
  EXPECT_EQ(undone, MacroHistory::kMaxSteps);
  EXPECT_EQ(ev[0].x, 5);
}

TEST(EditCurrentMacro, RefusedWhileRecordingOrPlaying) {
  struct Case {
    bool recording, playing;
    const char* message;
  } cases[] = {
      {true, false, "Stop recording to edit the macro."},
      {false, true, "Stop playback to edit the macro."},
  };
  for (const Case& c : cases) {
    EngineState s;
    s.profiles = {Profile{"p", "", Sample()}};
    MacroHistory h;
    MacroEditorView v;
    ASSERT_EQ(EditCurrentMacro(s, h, MacroHistoryStep::Edit, Edit(MacroEditOp::Delete, 0, 1), v),
              "");
    s.recording = c.recording;
    s.playing = c.playing;
    for (MacroHistoryStep step : {MacroHistoryStep::Edit, MacroHistoryStep::Undo}) {
      EXPECT_EQ(EditCurrentMacro(s, h, step, Edit(MacroEditOp::Delete, 0, 1), v), c.message);
    }
    EXPECT_EQ(s.profiles[0].events.size(), 3u);
    EXPECT_EQ(ReadMacroPage(s, h, 0, 10).busy, c.message);
    s.recording = false;
    s.playing = false;
    EXPECT_EQ(EditCurrentMacro(s, h, MacroHistoryStep::Undo, {}, v), "");
    EXPECT_EQ(s.profiles[0].events, Sample());
  }
}

TEST(ReadMacroPage, PagesAndTotals) {
  EngineState s;
  s.profiles = {Profile{"p", "", Sample()}};
  MacroHistory h;
  struct Case {
    std::size_t offset, count, wantOffset, wantRows;
  } cases[] = {{0, 2, 0, 2}, {3, 10, 3, 1}, {4, 10, 4, 0}, {99, 10, 4, 0}};
  for (const Case& c : cases) {
    MacroEditorView v = ReadMacroPage(s, h, c.offset, c.count);
    EXPECT_EQ(v.count, 4u);
    EXPECT_DOUBLE_EQ(v.duration, 4.0);
    EXPECT_EQ(v.offset, c.wantOffset);
    ASSERT_EQ(v.rows.size(), c.wantRows);
    if (c.wantRows) {
      EXPECT_EQ(v.rows[0], Sample()[c.wantOffset]);
    }
  }
}

}  // namespace
}  // namespace pw
