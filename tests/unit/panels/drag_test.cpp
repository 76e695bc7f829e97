#include <gtest/gtest.h>

#include "panels/panel_drag.h"

namespace pw {
namespace {

using platform::Point;
using platform::Rect;

const Rect kMain{100, 100, 400, 500};

TEST(PanelDrag, FollowsThePointerFromWhereItStarted) {
  PanelDrag d;
  d.Begin({1000, 50}, Rect{850, 30, 450, 400}, true);
  const auto step = d.Move({1010, 45}, kMain);
  EXPECT_EQ(step.topLeft, (Point{860, 25}));
  EXPECT_FALSE(step.hoverNow);
}

TEST(PanelDrag, HoverIsReportedOncePerChange) {
  PanelDrag d;
  d.Begin({1000, 50}, Rect{850, 30, 450, 400}, true);
  std::vector<bool> sent;
  const Point path[] = {{900, 60}, {450, 200}, {300, 300}, {200, 250}, {700, 250},
                        {800, 260}, {499, 599}, {500, 300}};
  for (Point p : path) {
    if (auto h = d.Move(p, kMain).hoverNow) sent.push_back(*h);
  }
  EXPECT_EQ(sent, (std::vector<bool>{true, false, true, false}));
}

TEST(PanelDrag, DropOnTheMainWindowDocksAndClearsTheHover) {
  PanelDrag d;
  d.Begin({1000, 50}, Rect{850, 30, 450, 400}, true);
  d.Move({200, 200}, kMain);
  const auto end = d.Finish(true);
  EXPECT_TRUE(end.sendHoverOff);
  EXPECT_TRUE(end.dock);
  EXPECT_FALSE(d.dragging());
  // A second release belongs to no drag.
  const auto again = d.Finish(true);
  EXPECT_FALSE(again.dock || again.sendHoverOff);
}

TEST(PanelDrag, NoDockOutsideOnLostCaptureOrWithoutMainWindow) {
  {
    PanelDrag d;
    d.Begin({1000, 50}, Rect{850, 30, 450, 400}, true);
    d.Move({200, 200}, kMain);
    d.Move({900, 200}, kMain);
    const auto end = d.Finish(true);
    EXPECT_FALSE(end.dock);
    EXPECT_FALSE(end.sendHoverOff);
  }
  {
    PanelDrag d;
    d.Begin({1000, 50}, Rect{850, 30, 450, 400}, true);
    d.Move({200, 200}, kMain);
    const auto end = d.Finish(false);  // the pointer was taken away
    EXPECT_TRUE(end.sendHoverOff);
    EXPECT_FALSE(end.dock);
  }
  {
    PanelDrag d;
    d.Begin({1000, 50}, Rect{850, 30, 450, 400}, false);
    EXPECT_FALSE(d.Move({200, 200}, kMain).hoverNow);
    // The main window went away during the drag.
    PanelDrag e;
    e.Begin({1000, 50}, Rect{850, 30, 450, 400}, true);
    EXPECT_FALSE(e.Move({200, 200}, std::nullopt).hoverNow);
    EXPECT_FALSE(d.Finish(true).dock);
  }
}

}  // namespace
}  // namespace pw
