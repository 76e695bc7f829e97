#include <gtest/gtest.h>

#include "updater/updater.h"

namespace pw {
namespace {

TEST(ParseVersion, AcceptsTheDocumentedForms) {
  struct Case {
    const char* text;
    std::uint32_t major, minor, patch;
    bool pre;
    std::uint32_t preNumber;
  };
  const Case cases[] = {
      {"1.0.1", 1, 0, 1, false, 0},
      {"0.0.0", 0, 0, 0, false, 0},
      {"99999.0.1", 99999, 0, 1, false, 0},
      {"01.002.3", 1, 2, 3, false, 0},
      {"1.0.1-beta.2", 1, 0, 1, true, 2},
      {"1.2.3-beta.00007", 1, 2, 3, true, 7},
      {"12345.67890.1-beta.99999", 12345, 67890, 1, true, 99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const VersionInfo v = ParseVersion(c.text);
    ASSERT_TRUE(v.valid);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.isPreRelease, c.pre);
    EXPECT_EQ(v.preNumber, c.preNumber);
  }
}

TEST(ParseVersion, RefusesEveryOtherForm) {
  const char* cases[] = {
      "",
      "1.2",
      "1..3",
      "1.2.3.4",
      "1.2.3-rc.1",
      "1.2.3-",
      "1.2.3-beta.",
      "1.2.3-beta.x",
      "1.2.3-beta.1.2",
      "123456.0.0",
      "1.2.3 ",
      " 1.2.3",
      "v1.2.3",
      "1.",
      "1.2.",
      ".1.2",
      "1.2.-1",
      "1.2.3-Beta.1",
      "1.2.3-beta1",
      "1.2.3-beta.123456",
      "1.2.3beta.1",
      "1.-2.3",
      "+1.2.3",
      "1.2.3\n",
      "1.2.3-beta.-1",
      "1.123456.0",
      "1.0.123456",
      "1.2.3-beta. 1",
      "1.2.3--beta.1",
      "1,2,3",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseVersion(text).valid) << '"' << text << '"';
  }
  EXPECT_FALSE(ParseVersion(std::string("1.2.3\0", 6)).valid);
}

TEST(IsNewerVersion, OrdersNumbersBeforeTheSuffix) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.2", "1.0.1", true},
      {"1.1.0", "1.0.9", true},
      {"2.0.0", "1.99999.99999", true},
      {"1.0.1", "1.0.1", false},
      {"1.0.0", "1.0.1", false},
      {"0.9.9", "1.0.0", false},
      {"1.0.1", "1.0.1-beta.3", true},
      {"1.0.1-beta.3", "1.0.1", false},
      {"1.0.1-beta.4", "1.0.1-beta.3", true},
      {"1.0.1-beta.3", "1.0.1-beta.3", false},
      {"1.0.1-beta.3", "1.0.1-beta.4", false},
      {"1.0.2-beta.1", "1.0.1", true},
      {"1.0.0-beta.9", "1.0.1-beta.1", false},
      {"01.0.10", "1.0.9", true},
  };
  for (const Case& c : cases) {
    const VersionInfo a = ParseVersion(c.candidate);
    const VersionInfo b = ParseVersion(c.current);
    ASSERT_TRUE(a.valid && b.valid) << c.candidate << " " << c.current;
    EXPECT_EQ(IsNewerVersion(a, b), c.newer) << c.candidate << " vs " << c.current;
  }
}

}  // namespace
}  // namespace pw
