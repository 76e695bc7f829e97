#include "text/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw {
namespace {

using Lines = std::vector<std::string>;

TEST(LineReader, LfAndCrLfReadAlike) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"a\r\r\nb", {"a\r", "b"}},  // one CR is dropped, not more
      {"x\ry\n", {"x\ry"}},        // a CR inside a line stays
      {"\r\n", {""}},
  };
  for (const auto& c : cases) {
    LineReader r(c.text);
    Lines got;
    std::string_view line;
    while (r.Next(line)) got.emplace_back(line);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace pw
