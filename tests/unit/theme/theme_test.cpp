#include "theme/theme.h"

#include <gtest/gtest.h>

#include <string>

#include "theme_doc.h"

namespace pw {
namespace {

using namespace std::string_literals;
using test::Base64;
using test::ColourTheme;
using test::Font;
using test::JsonObj;
using test::Png;
using test::Quote;
using test::SkinTheme;

struct Outcome {
  bool ok = false;
  std::string error;
  int pieces = -1;
  bool hasFont = false;
  ThemeInfo info;
};

Outcome Validate(std::string_view text) {
  Outcome o;
  o.ok = ValidateThemeText(text, o.info, &o.error, &o.pieces, &o.hasFont);
  return o;
}

JsonObj Skin(const JsonObj& pieces, std::string font = "") {
  JsonObj skin;
  skin.Set("template", Quote("1")).Set("pieces", pieces.Text());
  if (!font.empty()) skin.Set("font", Quote(font));
  return skin;
}

JsonObj OnePiece(const std::string& name, const std::string& value) {
  JsonObj p;
  p.Add(name, Quote(value));
  return p;
}

TEST(ThemeColour, Forms) {
  const char* valid[] = {
      "#ABC",        "#a1b2c3",          "#000",         "rgb(0,128,255)", "rgb( 1 , 2 , 3 )",
      "rgb(1,2,3,)", "rgb(255,255,255)", "rgb(007,0,0)", "rgb(  9,9,9  )"};
  const char* invalid[] = {"#abcd",
                           "#ggg",
                           "RGB(1,2,3)",
                           "rgb(1,2)",
                           "rgb(1,2,3,4)",
                           "rgb(256,0,0)",
                           "rgb(1,,2,3)",
                           "rgb(1.5,2,3)",
                           "red",
                           "",
                           "#",
                           "#12345",
                           "#1234567",
                           "rgb()",
                           "rgb(",
                           "rgb(1,2,3",
                           "rgb(1,2,3,,)",
                           "rgb(,1,2,3)",
                           "rgb(1,2,)",
                           "rgb(1,2, )",
                           "rgb(1,2,0003)",
                           "rgb(-1,2,3)",
                           "rgb(1\t,2,3)",
                           "rgb (1,2,3)",
                           "#ab c",
                           " #abc"};
  for (const char* v : valid) EXPECT_TRUE(IsThemeColour(v)) << v;
  for (const char* v : invalid) EXPECT_FALSE(IsThemeColour(v)) << v;
}

TEST(ThemeText, AcceptsColourThemes) {
  const Outcome o = Validate(ColourTheme().Text());
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.pieces, 0);
  EXPECT_FALSE(o.hasFont);
  EXPECT_FALSE(o.info.hasSkin);
  EXPECT_EQ(o.info.name, "Night");
  EXPECT_EQ(o.info.bgHeader, "rgb(1,2,3)");  // colour text kept as written
  EXPECT_EQ(o.info.font, test::kSegoeStack);
  EXPECT_TRUE(Validate(ColourTheme().Set("font", Quote(test::kConsolasStack)).Text()).ok);
}

// Every rejection before the skin, in check order: the first fault wins.
TEST(ThemeText, RejectsHeaderFieldsWithTheirMessage) {
  const std::string name40 = "\xc3\xa9"s + std::string(38, 'n');  // 40 bytes, UTF-8 letter
  ASSERT_TRUE(Validate(ColourTheme().Set("name", Quote(name40)).Text()).ok);
  ASSERT_TRUE(Validate(ColourTheme().Set("name", Quote("\xff\xfe bytes")).Text()).ok);

  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"empty text", "", "file is empty"},
      {"not an object", "   ", "invalid or missing name"},
      {"no name", ColourTheme().Remove("name").Text(), "invalid or missing name"},
      {"empty name", ColourTheme().Set("name", Quote("")).Text(), "invalid or missing name"},
      {"41 bytes", ColourTheme().Set("name", Quote(std::string(41, 'n'))).Text(),
       "invalid or missing name"},
      {"tab", ColourTheme().Set("name", Quote("a\tb")).Text(), "invalid or missing name"},
      {"escaped tab", ColourTheme().Set("name", Quote("a\\tb")).Text(), "invalid or missing name"},
      {"\\u escape", ColourTheme().Set("name", Quote("Caf\\u00e9")).Text(),
       "invalid or missing name"},
      {"DEL", ColourTheme().Set("name", Quote("a\x7f")).Text(), "invalid or missing name"},
      {"NUL", ColourTheme().Set("name", Quote("a\0b"s)).Text(), "invalid or missing name"},
      {"bad bgMain before bad text",
       ColourTheme().Set("bgMain", Quote("red")).Set("text", Quote("red")).Text(),
       "invalid or missing bgMain"},
      {"no bgPanel", ColourTheme().Remove("bgPanel").Text(), "invalid or missing bgPanel"},
      {"bgHeader number", ColourTheme().Set("bgHeader", "123").Text(),
       "invalid or missing bgHeader"},
      {"accent", ColourTheme().Set("accent", Quote("#abcd")).Text(), "invalid or missing accent"},
      {"accentHover", ColourTheme().Set("accentHover", Quote("rgb(256,0,0)")).Text(),
       "invalid or missing accentHover"},
      {"text", ColourTheme().Set("text", Quote("RGB(1,2,3)")).Text(), "invalid or missing text"},
      {"no font", ColourTheme().Remove("font").Text(), "invalid or missing font stack"},
      {"font spacing",
       ColourTheme().Set("font", Quote("'Segoe UI',Tahoma, Geneva, Verdana, sans-serif")).Text(),
       "invalid or missing font stack"},
      {"font with escape",
       ColourTheme().Set("font", Quote("\\u0027Consolas', 'Courier New', monospace")).Text(),
       "invalid or missing font stack"},
  };
  for (const Case& c : cases) {
    const Outcome o = Validate(c.text);
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.error, c.error) << c.what;
    EXPECT_EQ(o.pieces, -1) << c.what;  // counts untouched on failure
  }
}

TEST(ThemeText, SizeCapCountsBytes) {
  std::string text = ColourTheme().Text();
  text.insert(text.size() - 1, kThemeFileCap - text.size(), ' ');
  ASSERT_EQ(text.size(), 12582912u);
  EXPECT_TRUE(Validate(text).ok);
  text.insert(text.size() - 1, " ");
  EXPECT_EQ(Validate(text).error, "file exceeds the 12 MB cap");
}

TEST(ThemeText, FieldsBeforeTheFaultKeepTheirValues) {
  ThemeInfo info;
  info.path = "earlier";
  std::string error;
  int pieces = 7;
  bool font = true;
  EXPECT_FALSE(ValidateThemeText(ColourTheme().Set("bgHeader", Quote("#12")).Text(), info, &error,
                                 &pieces, &font));
  EXPECT_EQ(info.name, "Night");
  EXPECT_EQ(info.bgPanel, "#202020");
  EXPECT_EQ(info.bgHeader, "#12");
  EXPECT_EQ(info.accent, "");
  EXPECT_EQ(info.path, "earlier");
  EXPECT_EQ(pieces, 7);
  EXPECT_TRUE(font);
  // Without an error text the same checks run.
  EXPECT_FALSE(ValidateThemeText(ColourTheme().Remove("text").Text(), info));
  EXPECT_TRUE(ValidateThemeText(ColourTheme().Text(), info));
  EXPECT_EQ(info.path, "");
}

TEST(ThemeText, SkinOnlyCountsForFormat2AndTemplate1) {
  const std::string good = Skin(OnePiece("button", Base64(Png(192, 64)))).Text();
  const std::string broken = R"({"template":"1","pieces":"nope","font":"!!"})";
  struct Case {
    const char* what;
    std::string text;
    std::string verdict;  // "colours", "skin N" or the error
  } cases[] = {
      {"format 2 number", SkinTheme(Skin(OnePiece("button", Base64(Png(192, 64))))).Text(),
       "skin 1"},
      {"format \"2\"", ColourTheme().Set("format", Quote("2")).Set("skin", good).Text(), "skin 1"},
      {"format 1, broken skin", ColourTheme().Set("format", "1").Set("skin", broken).Text(),
       "colours"},
      {"no format, broken skin", ColourTheme().Set("skin", broken).Text(), "colours"},
      {"format 2.0", ColourTheme().Set("format", "2.0").Set("skin", broken).Text(), "colours"},
      {"format 2, no skin", ColourTheme().Set("format", "2").Text(), "colours"},
      {"template 2",
       ColourTheme().Set("format", "2").Set("skin", R"({"template":"2","pieces":"x"})").Text(),
       "colours"},
      {"no template", ColourTheme().Set("format", "2").Set("skin", R"({"pieces":"x"})").Text(),
       "colours"},
      {"template 1 number",
       ColourTheme().Set("format", "2").Set("skin", R"({"template":1,"pieces":"x"})").Text(),
       "skin.pieces is not an object"},
      {"pieces string", ColourTheme().Set("format", "2").Set("skin", broken).Text(),
       "skin.pieces is not an object"},
      {"pieces array",
       ColourTheme().Set("format", "2").Set("skin", R"({"template":"1","pieces":[1]})").Text(),
       "skin.pieces is not an object"},
      {"empty pieces, no font",
       ColourTheme().Set("format", "2").Set("skin", R"({"template":"1","pieces":{}})").Text(),
       "colours"},
      {"unwalkable skin",
       ColourTheme().Set("format", "2").Set("skin", R"({"template":"1","pieces":{)").Text(),
       "colours"},
  };
  for (const Case& c : cases) {
    const Outcome o = Validate(c.text);
    std::string verdict = !o.ok            ? o.error
                          : o.info.hasSkin ? "skin " + std::to_string(o.pieces)
                                           : "colours";
    EXPECT_EQ(verdict, c.verdict) << c.what;
  }
}

TEST(ThemeText, EveryPieceAtItsOwnSize) {
  JsonObj pieces;
  for (const auto& p : test::kAllPieces) pieces.Add(p.name, Quote(Base64(Png(p.width, p.height))));
  const Outcome o = Validate(SkinTheme(Skin(pieces)).Text());
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.pieces, 24);
  EXPECT_FALSE(o.hasFont);
  EXPECT_TRUE(o.info.hasSkin);

  for (const auto& p : test::kAllPieces) {
    for (const auto& [w, h] : {std::pair{p.width + 1, p.height}, std::pair{p.width, p.height + 1},
                               std::pair{p.height, p.width}}) {
      if (w == p.width && h == p.height) continue;  // square pieces swap to themselves
      const Outcome bad = Validate(SkinTheme(Skin(OnePiece(p.name, Base64(Png(w, h))))).Text());
      EXPECT_EQ(bad.error, "invalid or wrong-size PNG for piece: "s + p.name) << w << "x" << h;
    }
  }
}

TEST(ThemeText, RejectsPieces) {
  std::string png = Png(192, 64);
  std::string badLength = png, badType = png, badSignature = png;
  badLength[11] = 14;
  badType[12] = 'i';
  badSignature[0] = '\x88';
  const std::string jpeg =
      "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
      "\xff\xdb\x00\x43\x00\x08\x06\x06"s;
  const std::string wrongSize = "invalid or wrong-size PNG for piece: button";
  struct Case {
    const char* what;
    JsonObj pieces;
    std::string error;
  } cases[] = {
      {"capital W", OnePiece("Window", Base64(Png(1024, 768))), "unknown skin piece name: Window"},
      {"\\u name", OnePiece("\\u0077indow", Base64(Png(1024, 768))),
       "unknown skin piece name: u0077indow"},
      {"AB=C", OnePiece("button", "AB=C"), "invalid base64 for piece: button"},
      {"A===", OnePiece("button", "A==="), "invalid base64 for piece: button"},
      {"====", OnePiece("button", "===="), "invalid base64 for piece: button"},
      {"empty", OnePiece("button", ""), "invalid base64 for piece: button"},
      {"length 5", OnePiece("button", "AAAAA"), "invalid base64 for piece: button"},
      {"url-safe", OnePiece("button", "ab-_"), "invalid base64 for piece: button"},
      {"blank inside", OnePiece("button", "AA AA"), "invalid base64 for piece: button"},
      {"object", JsonObj().Add("button", R"({"a":1})"), "invalid base64 for piece: button"},
      {"over 1 MB", OnePiece("button", Base64(Png(192, 64, kThemePieceCap + 1))),
       "piece exceeds the 1 MB decoded cap: button"},
      {"192x65", OnePiece("button", Base64(Png(192, 65))), wrongSize},
      {"JPEG", OnePiece("button", Base64(jpeg)), wrongSize},
      {"23 bytes", OnePiece("button", Base64(png.substr(0, 23))), wrongSize},
      {"IHDR length 14", OnePiece("button", Base64(badLength)), wrongSize},
      {"ihdr", OnePiece("button", Base64(badType)), wrongSize},
      {"signature", OnePiece("button", Base64(badSignature)), wrongSize},
      {"second piece bad",
       JsonObj().Add("panel", Quote(Base64(Png(256, 256)))).Add("button", Quote("AB=C")),
       "invalid base64 for piece: button"},
  };
  for (const Case& c : cases) {
    const Outcome o = Validate(SkinTheme(Skin(c.pieces)).Text());
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.error, c.error) << c.what;
  }
  // The cap is inclusive, and 24 bytes are enough for the header check.
  EXPECT_TRUE(
      Validate(SkinTheme(Skin(OnePiece("button", Base64(Png(192, 64, kThemePieceCap))))).Text())
          .ok);
  EXPECT_TRUE(Validate(SkinTheme(Skin(OnePiece("button", Base64(png.substr(0, 24))))).Text()).ok);
}

TEST(ThemeText, RepeatedPieceNameIsCheckedPerCopy) {
  const std::string button = Quote(Base64(Png(192, 64)));
  Outcome o =
      Validate(SkinTheme(Skin(JsonObj().Add("button", button).Add("button", button))).Text());
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.pieces, 2);
  // The second copy is judged on its own value, not the first one's.
  o = Validate(
      SkinTheme(Skin(JsonObj().Add("button", button).Add("button", Quote(Base64(Png(192, 65))))))
          .Text());
  EXPECT_EQ(o.error, "invalid or wrong-size PNG for piece: button");
}

TEST(ThemeText, SkinFont) {
  const std::string oneMiB(1024 * 1024, 'x');
  struct Case {
    const char* what;
    std::string font;
    std::string verdict;  // "ok" or the error
  } cases[] = {
      {"OTTO at the floor", Base64(Font(1024)), "ok"},
      {"TrueType", Base64(Font(5000, "\x00\x01\x00\x00"s)), "ok"},
      {"at the cap", Base64(Font(kThemeFontCap)), "ok"},
      {"1,000 bytes", Base64(Font(1000)), "invalid font magic bytes"},
      {"1,023 bytes", Base64(Font(1023)), "invalid font magic bytes"},
      {"wOFF", Base64(Font(4096, "wOFF")), "invalid font magic bytes"},
      {"true", Base64(Font(4096, "true")), "invalid font magic bytes"},
      {"over the cap", Base64(Font(kThemeFontCap + 1)), "font exceeds the 2 MB decoded cap"},
      {"12 MiB of base64", std::string(12 * 1024 * 1024 - 4096, 'A'),
       "font exceeds the 2 MB decoded cap"},
      {"bad base64", "AB=C", "invalid base64 for skin.font"},
      {"bad base64 after a valid body", Base64(Font(2048)) + "A", "invalid base64 for skin.font"},
  };
  for (const Case& c : cases) {
    const Outcome o = Validate(SkinTheme(Skin(JsonObj(), c.font)).Text());
    EXPECT_EQ(o.ok ? "ok" : o.error, c.verdict) << c.what;
    if (o.ok) {
      EXPECT_EQ(o.pieces, 0) << c.what;
      EXPECT_TRUE(o.hasFont) << c.what;
      EXPECT_TRUE(o.info.hasSkin) << c.what;
    }
  }
  // Pieces are checked before the font.
  const Outcome o = Validate(SkinTheme(Skin(OnePiece("radio", "AB=C"), "AB=C")).Text());
  EXPECT_EQ(o.error, "invalid base64 for piece: radio");
  const Outcome both =
      Validate(SkinTheme(Skin(OnePiece("radio", Base64(Png(52, 52))), Base64(Font(2000)))).Text());
  EXPECT_TRUE(both.ok && both.pieces == 1 && both.hasFont) << both.error;
}

TEST(ThemeText, HostileDocumentsNeverCrash) {
  const std::string deep = "{\"name\":\"x\",\"skin\":" + std::string(4 << 20, '[') + "}";
  EXPECT_EQ(Validate(deep).error, "invalid or missing bgMain");
  const std::string open = ColourTheme().Text().substr(0, 60) + std::string(1 << 20, '{');
  EXPECT_FALSE(Validate(open).ok);
  const std::string unterminated = ColourTheme().Set("format", "2").Text();
  EXPECT_FALSE(Validate(unterminated.substr(0, unterminated.size() - 20)).ok);
  std::string nul(4096, '\0');
  EXPECT_EQ(Validate(nul).error, "invalid or missing name");
  const std::string junk = "\xff\xfe\x80{\"name\":\"\xc0\xaf\"}";
  EXPECT_EQ(Validate(junk).error, "invalid or missing name");
  // A piece of 12 MiB of base64 is refused on its decoded size without being decoded.
  const std::string huge = Base64(Png(1024, 768, 8 * 1024 * 1024));
  EXPECT_EQ(Validate(SkinTheme(Skin(OnePiece("window", huge))).Text()).error,
            "piece exceeds the 1 MB decoded cap: window");
}

// Cut or corrupt a real skin theme at every byte: each variant gets a verdict, and every
// rejection is one of the fixed messages.
TEST(ThemeText, EveryCutAndCorruptionGetsAFixedMessage) {
  const std::string doc = SkinTheme(Skin(JsonObj()
                                             .Add("button", Quote(Base64(Png(192, 64, 40))))
                                             .Add("radio.on", Quote(Base64(Png(52, 52, 40)))),
                                         Base64(Font(1100))))
                              .Text();
  ASSERT_TRUE(Validate(doc).ok);
  const std::string fixed[] = {"file is empty",
                               "invalid or missing name",
                               "invalid or missing bgMain",
                               "invalid or missing bgPanel",
                               "invalid or missing bgHeader",
                               "invalid or missing accent",
                               "invalid or missing accentHover",
                               "invalid or missing text",
                               "invalid or missing font stack",
                               "skin.pieces is not an object",
                               "invalid base64 for skin.font",
                               "font exceeds the 2 MB decoded cap",
                               "invalid font magic bytes"};
  const std::string prefixed[] = {
      "unknown skin piece name: ", "invalid base64 for piece: ",
      "piece exceeds the 1 MB decoded cap: ", "invalid or wrong-size PNG for piece: "};
  auto known = [&](const std::string& e) {
    for (const auto& f : fixed)
      if (e == f) return true;
    for (const auto& p : prefixed)
      if (e.starts_with(p)) return true;
    return false;
  };
  int rejected = 0;
  auto check = [&](const std::string& text) {
    const Outcome o = Validate(text);
    if (o.ok) return;
    ++rejected;
    EXPECT_TRUE(known(o.error)) << o.error;
  };
  for (size_t cut = 0; cut < doc.size(); ++cut) check(doc.substr(0, cut));
  for (size_t at = 0; at < doc.size(); ++at)
    for (char b : {'"', '\\', '{', ']', '\0', '\xff'}) {
      std::string bad = doc;
      bad[at] = b;
      check(bad);
    }
  EXPECT_GT(rejected, static_cast<int>(doc.size()));
}

}  // namespace
}  // namespace pw
