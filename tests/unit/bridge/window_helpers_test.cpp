#include "bridge/window_helpers.h"

#include <gtest/gtest.h>

#include "fake_webview.h"

namespace pw {
namespace {

using test::FakeWebView;
using Calls = std::vector<std::pair<int, int>>;

TEST(ResizeWithinWorkArea, TallRequestIsScaledToFitAndMovedUp) {
  FakeWebView w;
  w.frameW = 10;
  w.frameH = 40;
  w.outer = {100, 300, 430, 600};
  ResizeWithinWorkArea(&w, 420, 2000);
  // Available 1080 - 0 - 20 = 1060; outer height after the first call 2040:
  // 1060 / 2040 * 2000 = 1039.2 -> 1039.
  EXPECT_EQ(w.sizeCalls, (Calls{{420, 2000}, {420, 1039}}));
  // Outer 1079 high from y 300 reaches 1379 > 1080: moved up to 1080 - 1079 = 1, x unchanged.
  EXPECT_EQ(w.moves, (Calls{{100, 1}}));
}

TEST(ResizeWithinWorkArea, NeverMovesAboveTheWorkArea) {
  FakeWebView w;
  w.workArea = platform::Rect{0, 50, 1920, 1030};  // top 50, bottom 1080
  w.frameH = 0;
  w.outer = {5, 900, 420, 560};
  ResizeWithinWorkArea(&w, 420, 1010);  // available 1010: fits exactly
  EXPECT_EQ(w.sizeCalls, (Calls{{420, 1010}}));
  // bottom 1910 > 1080: top = max(1080 - 1010, 50) = 70.
  EXPECT_EQ(w.moves, (Calls{{5, 70}}));

  FakeWebView tall;
  tall.workArea = platform::Rect{0, 50, 1920, 1030};
  tall.frameH = 500;  // a frame so big the scaled window still overflows
  tall.outer = {5, 900, 420, 560};
  ResizeWithinWorkArea(&tall, 420, 600);
  ASSERT_EQ(tall.moves.size(), 1u);
  EXPECT_EQ(tall.moves[0].second, 50);
}

TEST(ResizeWithinWorkArea, FittingRequestChangesOnlyTheSize) {
  FakeWebView w;
  w.outer = {200, 100, 420, 560};
  ResizeWithinWorkArea(&w, 500, 600);
  EXPECT_EQ(w.sizeCalls, (Calls{{500, 600}}));
  EXPECT_TRUE(w.moves.empty());
  EXPECT_EQ(w.outer.x, 200);
  EXPECT_EQ(w.outer.y, 100);
}

TEST(ResizeWithinWorkArea, RefusesWhatCannotBeShown) {
  FakeWebView w;
  ResizeWithinWorkArea(&w, 0, 500);
  ResizeWithinWorkArea(&w, 500, 0);
  w.workArea = platform::Rect{0, 0, 800, 20};  // nothing left after the 20-pixel margin
  ResizeWithinWorkArea(&w, 500, 500);
  EXPECT_TRUE(w.sizeCalls.empty());
  ResizeWithinWorkArea(nullptr, 500, 500);  // a null window does nothing
}

TEST(ResizeWindowFromPage, NeedsTwoNumbers) {
  struct Case {
    const char* arg;
    bool resized;
  } cases[] = {
      {"420,560", true}, {" 420,560px", true}, {"420,560,9", true},
      {"420", false},    {"a,b", false},       {"420,x", false},
      {"", false},       {"0,560", false},
  };
  for (const Case& c : cases) {
    FakeWebView w;
    ResizeWindowFromPage(&w, c.arg);
    EXPECT_EQ(!w.sizeCalls.empty(), c.resized) << c.arg;
  }
}

TEST(WindowHelpers, TopmostAndForeground) {
  FakeWebView w;
  SetAlwaysOnTop(&w, true);
  EXPECT_TRUE(w.keepAbove);
  SetAlwaysOnTop(&w, false);
  EXPECT_FALSE(w.keepAbove);
  BringToForeground(&w);
  EXPECT_EQ(w.raised, 1);
  SetAlwaysOnTop(nullptr, true);
  BringToForeground(nullptr);
}

}  // namespace
}  // namespace pw
