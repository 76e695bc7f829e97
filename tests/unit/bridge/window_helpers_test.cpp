#include "bridge/window_helpers.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "fake_desktop.h"
#include "fake_webview.h"

namespace pw {
namespace {

using test::FakeWebView;
using Calls = std::vector<std::pair<int, int>>;

TEST(ResizeWithinWorkArea, TallRequestIsScaledToFitAndMovedUp) {
  platform::fake::FakeWindows screen;
  FakeWebView w;
  w.frameW = 10;
  w.frameH = 40;
  w.outer = {100, 300, 430, 600};
  ResizeWithinWorkArea(screen, &w, 420, 2000);
  // Available 1080 - 0 - 20 = 1060; outer height after the first call 2040:
  // 1060 / 2040 * 2000 = 1039.2 -> 1039.
  EXPECT_EQ(w.sizeCalls, (Calls{{420, 2000}, {420, 1039}}));
  // Outer 1079 high from y 300 reaches 1379 > 1080: moved up to 1080 - 1079 = 1, x unchanged.
  EXPECT_EQ(w.moves, (Calls{{100, 1}}));
}

TEST(ResizeWithinWorkArea, NeverMovesAboveTheWorkArea) {
  platform::fake::FakeWindows screen;
  FakeWebView w;
  w.workArea = platform::Rect{0, 50, 1920, 1030};  // top 50, bottom 1080
  w.frameH = 0;
  w.outer = {5, 900, 420, 560};
  ResizeWithinWorkArea(screen, &w, 420, 1010);  // available 1010: fits exactly
  EXPECT_EQ(w.sizeCalls, (Calls{{420, 1010}}));
  // bottom 1910 > 1080: top = max(1080 - 1010, 50) = 70.
  EXPECT_EQ(w.moves, (Calls{{5, 70}}));

  FakeWebView tall;
  tall.workArea = platform::Rect{0, 50, 1920, 1030};
  tall.frameH = 500;  // a frame so big the scaled window still overflows
  tall.outer = {5, 900, 420, 560};
  ResizeWithinWorkArea(screen, &tall, 420, 600);
  ASSERT_EQ(tall.moves.size(), 1u);
  EXPECT_EQ(tall.moves[0].second, 50);
}

TEST(ResizeWithinWorkArea, FittingRequestChangesOnlyTheSize) {
  platform::fake::FakeWindows screen;
  FakeWebView w;
  w.outer = {200, 100, 420, 560};
  ResizeWithinWorkArea(screen, &w, 500, 600);
  EXPECT_EQ(w.sizeCalls, (Calls{{500, 600}}));
  EXPECT_TRUE(w.moves.empty());
  EXPECT_EQ(w.outer.x, 200);
  EXPECT_EQ(w.outer.y, 100);
}

TEST(ResizeWithinWorkArea, RefusesWhatCannotBeShown) {
  platform::fake::FakeWindows screen;
  FakeWebView w;
  ResizeWithinWorkArea(screen, &w, 0, 500);
  ResizeWithinWorkArea(screen, &w, 500, 0);
  w.workArea = platform::Rect{0, 0, 800, 20};  // nothing left after the 20-pixel margin
  ResizeWithinWorkArea(screen, &w, 500, 500);
  EXPECT_TRUE(w.sizeCalls.empty());
  ResizeWithinWorkArea(screen, nullptr, 500, 500);  // a null window does nothing
}

TEST(ResizeWithinWorkArea, UnknownMonitorFallsBackToThePrimaryScreen) {
  platform::fake::FakeWindows screen;
  screen.primaryScreenHeight = 700;
  FakeWebView w;
  w.workArea = std::nullopt;
  w.outer = {0, 400, 420, 560};
  ResizeWithinWorkArea(screen, &w, 420, 900);  // available 700 - 20 = 680
  EXPECT_EQ(w.sizeCalls, (Calls{{420, 900}, {420, 680}}));
  EXPECT_EQ(w.moves, (Calls{{0, 20}}));  // bottom 1080 > 700: up to 700 - 680

  screen.primaryScreenHeight = 0;  // nothing known: nothing changes
  FakeWebView blind;
  blind.workArea = std::nullopt;
  ResizeWithinWorkArea(screen, &blind, 420, 500);
  EXPECT_TRUE(blind.sizeCalls.empty());
}

TEST(ResizeWindowFromPage, NeedsTwoNumbers) {
  platform::fake::FakeWindows screen;
  struct Case {
    const char* arg;
    bool resized;
  } cases[] = {
      {"420,560", true}, {" 420,560px", true}, {"420,560,9", true}, {"420", false},
      {"a,b", false},    {"420,x", false},     {"", false},         {"0,560", false},
  };
  for (const Case& c : cases) {
    FakeWebView w;
    ResizeWindowFromPage(screen, &w, c.arg);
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

namespace pw {
namespace {

// Documentation opens the guide the package installed, else the web page, and says why when no
// browser can show it, and where the guide is. (The installed copy is the Linux package's.)
#ifndef _WIN32
TEST(OpenDocumentation, TheInstalledGuideElseTheWebAndSaysWhyNothingOpened) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pw-docs-" + std::to_string(::getpid()));
  const std::string exeDir = (root / "usr/lib/pulsewright").string();
  fs::create_directories(exeDir);
  const std::string url = "https://example.test/docs";
  struct Case {
    const char* what;
    bool installed, browser, asRoot;
    std::string answerHas;
    std::vector<std::string> opened;
  } cases[] = {
      {"no copy installed: the web page", false, true, false, "\"ok\":true", {url}},
      {"no browser", false, false, false, "No browser could be started", {url}},
      {"the installed copy",
       true,
       true,
       false,
       "\"ok\":true",
       {"file://" + (root / "usr/share/doc/pulsewright/user-guide.html").string()}},
      {"as root: opened, and said that the browser may refuse",
       true,
       true,
       true,
       "often refuse to start for root",
       {"file://" + (root / "usr/share/doc/pulsewright/user-guide.html").string()}},
      {"as root, no browser",
       true,
       false,
       true,
       "no browser started for root",
       {"file://" + (root / "usr/share/doc/pulsewright/user-guide.html").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "usr/share");
    if (c.installed) {
      fs::create_directories(root / "usr/share/doc/pulsewright");
      std::ofstream(root / "usr/share/doc/pulsewright/user-guide.html") << "<html></html>";
    }
    platform::fake::FakeDialogs dialogs;
    dialogs.uriHandlerPresent = c.browser;
    const std::string answer = OpenDocumentation(dialogs, exeDir, url, c.asRoot);
    EXPECT_NE(answer.find(c.answerHas), std::string::npos) << answer;
    EXPECT_EQ(dialogs.openedUris, c.opened);
    if (answer.find("\"message\"") != std::string::npos) {
      // Where the guide is, in the user's terms.
      EXPECT_NE(answer.find(c.installed ? "/usr/share/doc/pulsewright/user-guide.html" : url),
                std::string::npos)
          << answer;
    }
  }
  fs::remove_all(root);
}
#endif

}  // namespace
}  // namespace pw
