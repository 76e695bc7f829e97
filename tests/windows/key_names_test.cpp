// Key names from the active layout (Injector::LayoutName): the navigation block shares its scan
// codes with the numeric keypad, and its names must be its own, not the keypad's.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/system.h"
#include "win32_desktop.h"

namespace pw::platform {
namespace {

TEST(Win32KeyNames, NavigationKeysAreNotNamedAfterTheirKeypadTwins) {
  auto injector = win32::CreateInjector();
  ASSERT_NE(injector, nullptr);
  struct Row {
    UINT key;
    UINT keypadTwin;  // same scan code, without the extended bit
  };
  const Row rows[] = {
      {VK_PRIOR, VK_NUMPAD9},  {VK_NEXT, VK_NUMPAD3}, {VK_END, VK_NUMPAD1},
      {VK_HOME, VK_NUMPAD7},   {VK_LEFT, VK_NUMPAD4}, {VK_UP, VK_NUMPAD8},
      {VK_RIGHT, VK_NUMPAD6},  {VK_DOWN, VK_NUMPAD2}, {VK_INSERT, VK_NUMPAD0},
      {VK_DELETE, VK_DECIMAL},
  };
  for (const Row& row : rows) {
    const std::string name = injector->LayoutName(row.key);
    const std::string twin = injector->LayoutName(row.keypadTwin);
    EXPECT_FALSE(name.empty()) << "virtual key " << row.key;
    EXPECT_NE(name, twin) << "virtual key " << row.key;
    EXPECT_EQ(name.find("KP_"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace pw::platform
