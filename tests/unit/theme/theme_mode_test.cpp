// The theme-validation mode of the real executable: printed line and exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "theme/theme.h"
#include "theme_doc.h"
#include "xvfb.h"

namespace pw::test {
namespace {

struct RunResult {
  int code;
  std::string out;
};

RunResult Validate(const std::string& path) {
  RunResult r;
  r.code = RunCapture({PW_EXECUTABLE, "--validate-theme=" + path}, &r.out, {}, 20000);
  return r;
}

std::string Fixture(const char* name) {
  return std::string(PW_SOURCE_DIR) + "/tests/fixtures/themes/" + name;
}

// Pads a document with blanks before its closing brace to exactly `size` bytes.
std::string PadTo(std::string doc, size_t size) {
  doc.insert(doc.size() - 1, size - doc.size(), ' ');
  return doc;
}

TEST(ThemeMode, PrintsVerdictAndExitCode) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  WriteFile(d + "empty.json", "");
  WriteFile(d + "at-cap.json", PadTo(ColourTheme().Text(), 12582912));
  WriteFile(d + "over-cap.json", PadTo(ColourTheme().Text(), 12582913));
  WriteFile(d + "no-name.json", ColourTheme().Remove("name").Text());
  WriteFile(
      d + "font-only.json",
      SkinTheme(JsonObj().Set("template", "1").Set("font", Quote(Base64(Font(1024))))).Text());
  WriteFile(
      d + "short-font.json",
      SkinTheme(JsonObj().Set("template", "1").Set("font", Quote(Base64(Font(1000))))).Text());
  JsonObj twice;
  twice.Add("radio", Quote(Base64(Png(52, 52)))).Add("radio", Quote(Base64(Png(52, 52))));
  WriteFile(d + "twice.json",
            SkinTheme(JsonObj().Set("template", "1").Set("pieces", twice.Text())).Text());
  WriteFile(d + "template-2.json",
            SkinTheme(JsonObj().Set("template", "2").Set("pieces", "\"x\"")).Text());
  std::filesystem::create_directory(d + "folder");
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(Fixture("colours.json"), d + "link.json");

  struct Case {
    std::string path;
    int code;
    std::string out;
  } cases[] = {
      {Fixture("colours.json"), 0, "OK colours\n"},
      {Fixture("skin-buttons-font.json"), 0, "OK skin 2 pieces +font\n"},
      {Fixture("skin-wrong-size.json"), 1, "REJECT invalid or wrong-size PNG for piece: button\n"},
      {d + "empty.json", 1, "REJECT file is empty\n"},
      {d + "at-cap.json", 0, "OK colours\n"},
      {d + "over-cap.json", 1, "REJECT file exceeds the 12 MB cap\n"},
      {d + "no-name.json", 1, "REJECT invalid or missing name\n"},
      {d + "font-only.json", 0, "OK skin 0 pieces +font\n"},
      {d + "short-font.json", 1, "REJECT invalid font magic bytes\n"},
      {d + "twice.json", 0, "OK skin 2 pieces\n"},
      {d + "template-2.json", 0, "OK colours\n"},
      {d + "missing.json", 1, "REJECT could not open file\n"},
      {d + "folder", 1, "REJECT could not open file\n"},
      {d + "fifo", 1, "REJECT could not open file\n"},  // must not wait for a writer
      {"/dev/zero", 1, "REJECT could not open file\n"},
      {d + "link.json", 0, "OK colours\n"},
      {"", 1, "REJECT could not open file\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Validate(c.path);
    EXPECT_EQ(r.code, c.code) << c.path;
    EXPECT_EQ(r.out, c.out) << c.path;
  }
}

}  // namespace
}  // namespace pw::test
