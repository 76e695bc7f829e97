// Which desktop the program opens, from the session's variables and the backends of the build.
#include "platform/desktop_choice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop.h"

namespace pw::platform {
namespace {

using Kinds = std::vector<DesktopKind>;
const Kinds kX11Only{DesktopKind::X11};
const Kinds kBoth{DesktopKind::Wayland, DesktopKind::X11};
const Kinds kWin32{DesktopKind::Win32};

TEST(ChooseDesktop, SessionOverrideAndTheBackendsOfTheBuild) {
  struct Case {
    const char* what;
    DesktopEnvironment env;
    Kinds available;
    DesktopKind kind;
    bool forceGdkX11;
    bool notice;
    bool error;
  } cases[] = {
      {"x11 session", {{}, "x11", {}, ":0", {}}, kBoth, DesktopKind::X11, false, false, false},
      {"nothing said: X11, as before",
       {{}, {}, {}, {}, {}},
       kBoth,
       DesktopKind::X11,
       false,
       false,
       false},
      {"tty session with a display",
       {{}, "tty", {}, ":1", {}},
       kBoth,
       DesktopKind::X11,
       false,
       false,
       false},
      {"wayland session, both built",
       {{}, "wayland", "wayland-0", ":0", {}},
       kBoth,
       DesktopKind::Wayland,
       false,
       false,
       false},
      {"wayland session, X11 only: XWayland",
       {{}, "wayland", "wayland-0", ":0", {}},
       kX11Only,
       DesktopKind::X11,
       true,
       true,
       false},
      {"wayland told by WAYLAND_DISPLAY alone",
       {{}, {}, "wayland-0", ":0", {}},
       kX11Only,
       DesktopKind::X11,
       true,
       true,
       false},
      {"session type wins over WAYLAND_DISPLAY",
       {{}, "x11", "wayland-0", ":0", {}},
       kBoth,
       DesktopKind::X11,
       false,
       false,
       false},
      {"GTK already on X11",
       {{}, "Wayland", {}, ":0", "x11"},
       kX11Only,
       DesktopKind::X11,
       false,
       true,
       false},
      {"no XWayland at all",
       {{}, "wayland", "wayland-0", {}, {}},
       kX11Only,
       DesktopKind::X11,
       true,
       true,
       false},
      {"override x11 on wayland",
       {"x11", "wayland", "wayland-0", ":0", {}},
       kBoth,
       DesktopKind::X11,
       true,
       true,
       false},
      {"override wayland on x11",
       {"WAYLAND", "x11", {}, ":0", {}},
       kBoth,
       DesktopKind::Wayland,
       false,
       false,
       false},
      {"empty override is no override",
       {"", "x11", {}, ":0", {}},
       kBoth,
       DesktopKind::X11,
       false,
       false,
       false},
      {"override for a backend not built",
       {"wayland", "wayland", "wayland-0", ":0", {}},
       kX11Only,
       DesktopKind::X11,
       false,
       false,
       true},
      {"override nobody knows",
       {"mir", "x11", {}, ":0", {}},
       kBoth,
       DesktopKind::X11,
       false,
       false,
       true},
      {"the Windows build", {{}, {}, {}, {}, {}}, kWin32, DesktopKind::Win32, false, false, false},
      {"Windows, whatever a Linux session would say",
       {"wayland", "wayland", "wayland-0", ":0", {}},
       kWin32,
       DesktopKind::Win32,
       false,
       false,
       false},
  };
  for (const Case& c : cases) {
    const DesktopChoice choice = ChooseDesktop(c.env, c.available);
    EXPECT_EQ(!choice.error.empty(), c.error) << c.what << ": " << choice.error;
    if (c.error) continue;
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    EXPECT_EQ(choice.forceGdkX11, c.forceGdkX11) << c.what;
    EXPECT_EQ(!choice.notice.empty(), c.notice) << c.what;
  }
}

TEST(ChooseDesktop, ErrorsNameWhatWasAsked) {
  EXPECT_NE(ChooseDesktop({"mir", {}, {}, {}, {}}, kBoth).error.find("\"mir\""), std::string::npos);
  EXPECT_NE(ChooseDesktop({"wayland", {}, {}, {}, {}}, kX11Only).error.find("wayland"),
            std::string::npos);
}

TEST(MissingFeatures, OneLinePerMissingCapabilityInOrder) {
  EXPECT_TRUE(MissingFeatures(DesktopCapabilities{}).empty());
  bool DesktopCapabilities::*const members[] = {&DesktopCapabilities::globalPointerSpace,
                                                &DesktopCapabilities::swallowSingleKey,
                                                &DesktopCapabilities::ownWindowAtPoint,
                                                &DesktopCapabilities::placeWindows,
                                                &DesktopCapabilities::injectedInputToldApart,
                                                &DesktopCapabilities::observeInput,
                                                &DesktopCapabilities::trayIcon};
  DesktopCapabilities none;
  std::vector<std::string> seen;
  for (auto m : members) {
    DesktopCapabilities one;
    one.*m = false;
    none.*m = false;
    const std::vector<std::string> lines = MissingFeatures(one);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].empty());
    seen.push_back(lines[0]);
  }
  // Where no input is observed, nothing is recorded: the lines about what a recording would
  // catch wrongly are left out (the protocol and portal modes).
  std::vector<std::string> unrecorded = seen;
  unrecorded.erase(unrecorded.begin() + 4);  // injected input told apart
  unrecorded.erase(unrecorded.begin() + 2);  // own window at a point
  EXPECT_EQ(MissingFeatures(none), unrecorded);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "each capability says its own";
}

}  // namespace
}  // namespace pw::platform
