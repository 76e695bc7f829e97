#include "platform/posix/session_bus.h"

#include <gtest/gtest.h>

namespace pw::platform {
namespace {

bool OnlyLiveSocket(const std::string& path) { return path == "/run/user/1000/bus"; }

TEST(SessionBusMissing, FromTheAddressAlone) {
  struct Case {
    std::optional<std::string> address;
    bool missing;
  } cases[] = {
      {std::nullopt, true},
      {"", true},
      {"disabled:", true},
      {"unix:path=/run/user/1000/bus", false},
      {"unix:path=/tmp/run/no-bus", true},
      {"unix:path=/tmp/run/no-bus;unix:path=/run/user/1000/bus", false},
      {"unix:path=/run/user/1000/bus,guid=0123", false},
      {"unix:abstract=/tmp/dbus-x", false},
      {"tcp:host=localhost,port=1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionBusMissing(c.address, OnlyLiveSocket), c.missing)
        << c.address.value_or("unset");
  }
}

}  // namespace
}  // namespace pw::platform
