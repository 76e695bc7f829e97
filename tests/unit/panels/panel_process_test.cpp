// The panel process on the headless desktop: its window, its functions, and the drag by the
// header that ends docked on the main window or wherever the button went up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/bridge.h"
#include "fake_desktop.h"
#include "panels/panels.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using platform::Point;
using platform::Rect;
using platform::fake::FakeDesktop;
using platform::fake::FakeWebView;

struct PanelProcess : testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pw-panel-proc-" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "run");
    // Settings migration and the pipe stay inside this test's folders; nobody listens there.
    setenv("LOCALAPPDATA", (dir / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the panel of `launchText`; `play` acts as the user while its window is up.
  int Run(const std::string& launchText, std::function<void(FakeWebView&)> play) {
    desktop.onCreate = [play](FakeWebView& v) { v.whileRunning = play; };
    const PanelPageSource page{[](const std::string&) {
                                 return PanelPageSource::Page{true, "<body><p>page</p></body>"};
                               },
                               nullptr};
    return RunPanelProcess(desktop, launchText, page);
  }

  fs::path dir;
  platform::fake::FakeClock clock;
  FakeDesktop desktop{clock};
};

TEST_F(PanelProcess, OpensFramelessAtTheDropPointWithItsFunctions) {
  const auto launch = BuildPanelLaunchText("Key spammer", "panel-keyspam", 900, 400, "ember");
  ASSERT_TRUE(launch);
  bool ran = false;
  EXPECT_EQ(Run(*launch,
                [&](FakeWebView& v) {
                  ran = true;
                  EXPECT_EQ(v.title, "Pulsewright - Key spammer");
                  ASSERT_EQ(desktop.windows.madeFrameless.size(), 1u);
                  EXPECT_EQ(desktop.windows.madeFrameless[0], &v);
                  // The pointer lands on the header, 150 by 20 into the window.
                  EXPECT_EQ(v.moves, (std::vector<Point>{{750, 380}}));
                  EXPECT_EQ(v.raised, 1);
                  EXPECT_EQ(v.iconsApplied, 1);
                  for (const char* fn : {"updateKeySpam", "reassignKey", "resizeWindow",
                                         "beginWindowDrag", "closeThisWindow"}) {
                    EXPECT_TRUE(v.bound.count(fn)) << fn;
                  }
                  // The live settings and state come from the main process; without one, nothing.
                  for (const char* fn : {"getSettings", "getTrackerStatus"}) {
                    ASSERT_TRUE(v.bound.count(fn)) << fn;
                    EXPECT_EQ(v.Call(fn), "") << fn;
                  }
                  EXPECT_NE(v.html.find("panel-keyspam"), std::string::npos);
                  EXPECT_NE(v.html.find("<p>page</p>"), std::string::npos);
                  v.Call("closeThisWindow");
                  EXPECT_TRUE(v.terminated);
                }),
            0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(desktop.created.empty()) << "the window is gone when the process ends";
}

TEST_F(PanelProcess, WithoutAUiThereIsNoPanel) {
  desktop.uiAvailable = false;
  const auto launch = BuildPanelLaunchText("Auto-clicker", "panel-spammer", 10, 10, "ember");
  ASSERT_TRUE(launch);
  EXPECT_EQ(Run(*launch, [](FakeWebView&) { ADD_FAILURE() << "no window may run"; }), 1);
}

TEST_F(PanelProcess, DragFollowsThePointerAndDocksOnlyOnTheMainWindow) {
  struct Case {
    const char* what;
    Point releaseAt;
    bool released;  // false: the pointer was taken away instead
    bool docked;
  } cases[] = {
      {"dropped on the main window", {150, 150}, true, true},
      {"dropped elsewhere", {1500, 900}, true, false},
      {"pointer lost over the main window", {150, 150}, false, false},
  };
  for (const Case& c : cases) {
    desktop.windows.foreignWindows[kMainWindowTitle] = Rect{100, 100, 400, 500};
    desktop.windows.pointer = Point{1000, 400};
    const auto launch = BuildPanelLaunchText("Auto-clicker", "panel-spammer", 1000, 400, "ember");
    ASSERT_TRUE(launch);
    Run(*launch, [&](FakeWebView& v) {
      const Rect start = v.outer;
      v.Call("beginWindowDrag");
      ASSERT_EQ(desktop.windows.pointerCaptures, 1) << c.what;
      desktop.windows.capture.moved({1010, 390});
      EXPECT_EQ(v.outer.x, start.x + 10) << c.what;
      EXPECT_EQ(v.outer.y, start.y - 10) << c.what;
      desktop.windows.capture.moved(c.releaseAt);
      auto handlers = desktop.windows.capture;  // the capture ends inside the handler
      if (c.released) {
        handlers.released();
      } else {
        handlers.lost();
      }
      EXPECT_EQ(desktop.windows.pointerReleases, 1) << c.what;
      EXPECT_EQ(v.terminated, c.docked) << c.what;
    });
    desktop.windows.pointerCaptures = desktop.windows.pointerReleases = 0;
  }
}

TEST_F(PanelProcess, ADragThatCannotTakeThePointerDoesNotMoveTheWindow) {
  desktop.windows.pointerCanBeTaken = false;
  const auto launch = BuildPanelLaunchText("Auto-clicker", "panel-spammer", 1000, 400, "ember");
  ASSERT_TRUE(launch);
  Run(*launch, [&](FakeWebView& v) {
    const std::size_t moves = v.moves.size();
    v.Call("beginWindowDrag");
    EXPECT_EQ(desktop.windows.pointerReleases, 1);
    EXPECT_EQ(v.moves.size(), moves);
    EXPECT_FALSE(v.terminated);
  });
}

}  // namespace
}  // namespace pw
