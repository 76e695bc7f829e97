#include "theme/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw {
namespace {

using namespace std::string_literals;
using Keys = std::vector<std::string>;

TEST(JsonObjectKeys, ListsTopLevelKeysOnly) {
  struct Case {
    std::string in;
    Keys out;
  } cases[] = {
      {R"({"a":{"b":1},"c":[1,{"d":2}]})", {"a", "c"}},
      {R"({"a":1,"a":2})", {"a", "a"}},
      {"no braces here", {}},
      {"{", {}},
      {"{}", {}},
      {R"(prefix [1] {"x": "}", "y" : "a\"b,c", "z":true})", {"x", "y", "z"}},
      {" {\n\t\"a\" :\r\n 1 ,, \"b\":2}", {"a", "b"}},
      {R"({"a":1, b:2, "c":3})", {"a"}},         // stops at an unquoted key
      {R"({"a":1,"b)", {"a"}},                   // unterminated key is dropped
      {R"({"a":1,"b")", {"a", "b"}},             // no ':' after it: listed, then stop
      {R"({"a":1,"b":)", {"a", "b"}},            // nothing after ':'
      {R"({"a":"unterminated, "b":1})", {"a"}},  // value runs to the end
      {R"({"a":[1,2)", {"a"}},
      {R"({"w\"x":1,"\u0077indow":2,"p\\q":3})", {"w\"x", "u0077indow", "p\\q"}},
      {"{\"k\\", {}},               // backslash as the last byte
      {R"({"a":1]"b":2})", {"a"}},  // a stray ']' at depth 0 ends the walk
  };
  for (const Case& c : cases) EXPECT_EQ(JsonObjectKeys(c.in), c.out) << c.in;
}

TEST(JsonStringField, PlainTextSearchAndDecoding) {
  struct Case {
    std::string text, key, out;
  } cases[] = {
      {R"({"a":"x"})", "a", "x"},
      {R"({"n": 5, "u": "x"})", "n", "u"},  // a non-string value yields the next string
      {R"({"a":"url","b":"wrong","url":"real"})", "url", "wrong"},  // earlier quoted text wins
      {R"({"a":"unterminated)", "a", "unterminated"},
      {R"({"a":"q\"s\/b\\n\nr\rt\tx"})", "a", "q\"s/b\\n\nr\rt\tx"},
      {R"({"a":"\b\f\u0041"})", "a", "bfu0041"},  // other escapes: the letter itself
      {"{\"a\":\"end\\", "a", "end\\"},           // trailing backslash kept
      {R"({"a":5})", "a", ""},                    // no string after the colon
      {R"({"a" 5 "b"})", "a", ""},                // no colon
      {R"({"b":"x"})", "a", ""},
      {"{\"a\":\"x\0y\xff\"}"s, "a", "x\0y\xff"s},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonStringField(c.text, c.key), c.out) << c.text;
}

TEST(JsonBoolField, OnlyLiteralTrueAfterBlanks) {
  struct Case {
    std::string text;
    bool out;
  } cases[] = {
      {R"({"b":true})", true},   {R"({"b":   true})", true}, {R"({"b":trueish})", true},
      {"{\"b\":\ttrue}", false}, {"{\"b\":\ntrue}", false},  {R"({"b":"true"})", false},
      {R"({"b":false})", false}, {R"({"b":tru)", false},     {R"({"c":true})", false},
      {R"({"b" true})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonBoolField(c.text, "b"), c.out) << c.text;
}

TEST(JsonValueLookup, OutermostObjectFirstOccurrence) {
  struct Case {
    std::string text, key, out;
  } cases[] = {
      {R"({"a":"x","a":"y"})", "a", "x"},
      {R"({"o":{"a":"inner"},"a":"outer"})", "a", "outer"},
      {R"({"o":{"a":"inner"}})", "a", ""},
      {R"({"s":"\"a\": \"fake\"","a":"real"})", "a", "real"},
      {R"({"n": 2 , "t":true,"z":null,"f":-1.5e3})", "n", "2"},
      {R"({"n":2,"t":true,"z":null,"f":-1.5e3})", "f", "-1.5e3"},
      {R"({"t":true})", "t", "true"},
      {R"({"o" : {"k":[1,"]}"],"m":{}} })", "o", R"({"k":[1,"]}"],"m":{}})"},
      {R"({"arr":[1,[2,3]]})", "arr", "[1,[2,3]]"},
      {" \r\n\t{ \"a\" :\n \"x\" }", "a", "x"},
      {R"({"a":"q\"s\/b\\f\bg\fn\nr\rt\t"})", "a", "q\"s/b\\f\bg\fn\nr\rt\t"},
      {R"({"a":"caf\u00e9"})", "a", ""},  // \u is not decoded: the value reads as empty
      {R"({"a":"\x"})", "a", ""},
      {R"({"a":""})", "a", ""},
      {R"({"\u0061":"x"})", "a", ""},  // keys compare as written
      {R"({"a\"b":"x"})", "a\\\"b", "x"},
      {"{\"a\":\"x\0y\xc3\x28\"}"s, "a", "x\0y\xc3\x28"s},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonValueLookup(c.text, c.key), c.out) << c.text;
}

TEST(JsonValueLookup, UnwalkableOrMissingIsEmpty) {
  const char* texts[] = {
      "",
      "   ",
      R"(["a","x"])",
      R"(x{"a":"x"})",
      R"({"b":1})",
      R"({"b":1 "a":"x"})",     // missing comma before the key
      R"({b:1,"a":"x"})",       // unquoted key
      R"({"b":"open,"a":"x")",  // unterminated string swallows the key
      R"({"b":{"c":1,"a":"x"})",
      R"({"b":@,"a":"x"})",
      "{\"b\":tr\x01ue,\"a\":\"x\"}",
      R"({"a")",
      R"({"a":)",
      R"({"a":"x)",
      R"({"a":[1,2)",
  };
  for (const char* t : texts) EXPECT_EQ(JsonValueLookup(t, "a"), "") << t;
}

TEST(JsonValueLookup, SurvivesHostileInput) {
  // Deep nesting must not recurse; an unterminated monster must come back empty.
  const std::string deep =
      "{\"x\":" + std::string(1 << 20, '[') + std::string(1 << 20, ']') + ",\"a\":\"found\"}";
  EXPECT_EQ(JsonValueLookup(deep, "a"), "found");
  EXPECT_EQ(JsonObjectKeys(deep), (Keys{"x", "a"}));
  const std::string open = "{\"x\":" + std::string(1 << 20, '{');
  EXPECT_EQ(JsonValueLookup(open, "a"), "");
  EXPECT_EQ(JsonObjectKeys(open), (Keys{"x"}));
  const std::string slashes = "{\"a\":\"" + std::string(1 << 20, '\\');
  EXPECT_EQ(JsonValueLookup(slashes, "a"), "");
  EXPECT_EQ(JsonObjectKeys(slashes), (Keys{"a"}));
  EXPECT_EQ(JsonStringField(slashes, "a").size(), size_t{1} << 19);
}

TEST(JsonValueLookupView, AvoidsCopiesWhenItCan) {
  const std::string text = R"({"raw":{"k":1},"plain":"abc","esc":"a\nb"})";
  std::string scratch;
  std::string_view v = JsonValueLookupView(text, "raw", scratch);
  EXPECT_EQ(v, R"({"k":1})");
  EXPECT_TRUE(v.data() >= text.data() && v.data() < text.data() + text.size());
  v = JsonValueLookupView(text, "plain", scratch);
  EXPECT_EQ(v, "abc");
  EXPECT_TRUE(v.data() >= text.data() && v.data() < text.data() + text.size());
  v = JsonValueLookupView(text, "esc", scratch);
  EXPECT_EQ(v, "a\nb");
  EXPECT_EQ(v.data(), scratch.data());
}

}  // namespace
}  // namespace pw
