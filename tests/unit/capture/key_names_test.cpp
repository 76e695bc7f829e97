// Display names of key and button codes.
#include <gtest/gtest.h>

#include "platform/keys.h"

namespace pw::platform {
namespace {

struct FakeLayout final : KeyNames {
  std::string LayoutName(std::uint32_t vk) override {
    if (vk == 119) return "F8";
    if (vk == 192) return "should not be asked";
    return {};
  }
};

TEST(KeyDisplayName, FixedNamesLayoutNamesAndFallback) {
  FakeLayout layout;
  SetKeyNameSource(&layout);
  const std::pair<std::uint32_t, const char*> cases[] = {
      {192, "`"},          {1, "Left Mouse"},     {2, "Right Mouse"},
      {4, "Middle Mouse"}, {5, "Mouse 4 (Side)"}, {6, "Mouse 5 (Side)"},
      {119, "F8"},         {200, "Key[200]"},     {3, "Key[3]"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(KeyDisplayName(code), name) << code;
  SetKeyNameSource(nullptr);
  EXPECT_EQ(KeyDisplayName(119), "Key[119]");
}

}  // namespace
}  // namespace pw::platform
