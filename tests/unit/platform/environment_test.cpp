// The start-up scrub of the variables that could point the embedded browser elsewhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/system.h"

namespace pw::platform {
namespace {

TEST(RemoveUnsafeEnvironment, TakesTheBrowsersVariablesAndLeavesTheRest) {
  const char* unsafe[] = {"WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
                          "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INJECTED_BUNDLE_PATH", "GTK3_MODULES"};
  for (const char* name : unsafe) setenv(name, "/tmp/elsewhere", 1);
  setenv("PW_TEST_UNRELATED", "kept", 1);
  RemoveUnsafeEnvironment();
  for (const char* name : unsafe) EXPECT_FALSE(GetEnv(name).has_value()) << name;
  EXPECT_EQ(GetEnv("PW_TEST_UNRELATED"), "kept");
  unsetenv("PW_TEST_UNRELATED");
}

}  // namespace
}  // namespace pw::platform
