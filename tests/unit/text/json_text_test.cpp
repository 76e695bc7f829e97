#include "text/json_text.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(StripJsonArray, RemovesBracketsAndQuotesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"[]", ""},
      {"[[1,2],[3]]", "1,2,3"},
      {"[\"rec\"]", "rec"},
      {"[420,560]", "420,560"},
      {"[\"key\",\"1\"]", "key,1"},
      {"[\"a\\\"b\"]", "a\\b"},        // the escape's backslash stays behind
      {"[\" a, b \"]", " a, b "},      // blanks and commas survive
      {"[\"\xc3\xa9\"]", "\xc3\xa9"},  // UTF-8 untouched
  };
  for (const Case& c : cases) EXPECT_EQ(StripJsonArray(c.in), c.out) << c.in;
}

TEST(SplitOn, PieceRules) {
  using V = std::vector<std::string>;
  struct Case {
    std::string in;
    V out;
  } cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"a,b,", {"a", "b"}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {",", {""}},
      {",,", {"", ""}},
      {" a , b ", {" a ", " b "}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitOn(c.in, ','), c.out) << c.in;
  EXPECT_EQ(SplitOn("a||b", '|'), (V{"a", "", "b"}));
  EXPECT_EQ(SplitOn("|", '|'), (V{""}));
}

TEST(JsonQuote, Escapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"\t", "\"\\t\""},
      {std::string(1, '\x01'), "\"\\u0001\""},
      {std::string(1, '\x1f'), "\"\\u001f\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"/\x7f", "\"/\x7f\""},
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out);
}

// Text that is not UTF-8 (a profile name written by another program, a Latin-1 file name) is
// quoted with U+FFFD in place of each ill-formed part; well-formed text around it is kept.
TEST(JsonQuote, ReplacesIllFormedUtf8) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"Latin-1 byte", "Caf\xe9", "Caf" + r},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"truncated at the end", "x\xe2\x82", "x" + r},
      {"truncated before ASCII",
       "\xe2\x82"
       "a",
       r + "a"},
      {"overlong slash", "\xc0\xaf", r + r},
      {"overlong three bytes", "\xe0\x80\xaf", r + r + r},
      {"surrogate", "\xed\xa0\x80", r + r + r},
      {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
      {"invalid lead", "\xff\xfe", r + r},
      {"valid four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"valid ends", "\xc3\xa9\xef\xbf\xbd", "\xc3\xa9\xef\xbf\xbd"},
      {"quote after a bad byte", "\xe9\"", r + "\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), "\"" + c.out + "\"") << c.what;
}

}  // namespace
}  // namespace pw
