#include "shell/theme_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/window.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return std::string(PW_SOURCE_DIR) + "/tests/fixtures/themes/" + name;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ColourTheme(const std::string& name, const std::string& bg = "#101820") {
  return "{\"name\":\"" + name + "\",\"bgMain\":\"" + bg +
         "\",\"bgPanel\":\"#13243a\",\"bgHeader\":\"#13243a\",\"accent\":\"#3fa9f5\","
         "\"accentHover\":\"#6cc0ff\",\"text\":\"#e8eef5\","
         "\"font\":\"'Consolas', 'Courier New', monospace\"}";
}

struct ThemeStore : testing::Test {
  void SetUp() override {
    dir =
        fs::temp_directory_path() / ("pw-themes-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    folder = (dir / "themes").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Source(const std::string& file, const std::string& text) {
    const fs::path p = dir / "in" / file;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const StoredTheme& t : ListStoredThemes(folder)) keys.push_back(t.key);
    return keys;
  }
  fs::path dir;
  std::string folder;
};

TEST_F(ThemeStore, KeepsAnAcceptedFileAsItIsPrivately) {
  const ThemeImport r = ImportThemeFile(Fixture("colours.json"), folder);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.key, "file-harbour-night");
  EXPECT_EQ(r.name, "Harbour Night");
  EXPECT_FALSE(r.replaced);
  const fs::path stored = fs::path(folder) / "file-harbour-night.json";
  EXPECT_EQ(ReadAll(stored), ReadAll(Fixture("colours.json")));
  struct stat st {};
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto list = ListStoredThemes(folder);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].info.bgHeader, "rgb(19, 36, 58)");
}

TEST_F(ThemeStore, RefusesWhatTheValidatorRefusesOrABuiltInName) {
  struct Case {
    const char* what;
    std::string path;
    std::string error;
  };
  std::string wrongSize;
  ThemeInfo info;
  ASSERT_FALSE(ValidateThemeFile(Fixture("skin-wrong-size.json"), info, &wrongSize));
  const Case cases[] = {
      {"validator's message", Fixture("skin-wrong-size.json"), wrongSize},
      {"missing file", (dir / "in" / "none.json").string(), "could not open file"},
      {"empty file", Source("empty.json", ""), "file is empty"},
      {"too big", Source("big.json", std::string(kThemeFileCap + 5, ' ')),
       "file exceeds the 12 MB cap"},
      {"bad colour", Source("red.json", ColourTheme("Red", "red")), "invalid or missing bgMain"},
      {"built-in name", Source("day.json", ColourTheme("daylight")),
       "a built-in theme is already called \"Daylight\""},
      {"built-in name", Source("hc.json", ColourTheme("High Contrast")),
       "a built-in theme is already called \"High contrast\""},
  };
  for (const Case& c : cases) {
    const ThemeImport r = ImportThemeFile(c.path, folder);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  EXPECT_TRUE(Keys().empty());
}

TEST_F(ThemeStore, SameNameReplacesAndALookAlikeNameGetsItsOwnKey) {
  ASSERT_TRUE(ImportThemeFile(Source("a.json", ColourTheme("My Theme", "#111111")), folder).ok);
  const ThemeImport again =
      ImportThemeFile(Source("b.json", ColourTheme("My Theme", "#222222")), folder);
  ASSERT_TRUE(again.ok);
  EXPECT_TRUE(again.replaced);
  EXPECT_EQ(again.key, "file-my-theme");
  const ThemeImport alike = ImportThemeFile(Source("c.json", ColourTheme("my-theme!")), folder);
  ASSERT_TRUE(alike.ok);
  EXPECT_FALSE(alike.replaced);
  EXPECT_EQ(alike.key, "file-my-theme-2");
  const ThemeImport other =
      ImportThemeFile(Source("d.json", ColourTheme("\xce\xa9\xce\xa9")), folder);
  EXPECT_EQ(other.key, "file-theme");
  const ThemeImport longName = ImportThemeFile(
      Source("e.json", ColourTheme("A very long theme name that goes on and")), folder);
  EXPECT_EQ(longName.key, "file-a-very-long-theme-name-t");

  const auto list = ListStoredThemes(folder);
  ASSERT_EQ(list.size(), 4u);
  for (const StoredTheme& t : list) {
    if (t.key == "file-my-theme") {
      EXPECT_EQ(t.info.bgMain, "#222222");
    }
  }
}

TEST_F(ThemeStore, FollowsNoLinkAndSkipsWhatIsNotATheme) {
  // A link planted where the first key would go is neither followed nor replaced.
  const fs::path target = dir / "target.json";
  std::ofstream(target) << "keep";
  fs::create_directories(folder);
  fs::create_symlink(target, fs::path(folder) / "file-harbour-night.json");
  std::ofstream(fs::path(folder) / "file-broken.json") << "{}";
  std::ofstream(fs::path(folder) / "notes.txt") << ColourTheme("Notes");
  const ThemeImport r = ImportThemeFile(Fixture("colours.json"), folder);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.key, "file-harbour-night-2");
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_EQ(Keys(), std::vector<std::string>{"file-harbour-night-2"});

  // A link in place of the folder itself is refused.
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string linked = (dir / "linked").string();
  fs::create_symlink(elsewhere, linked);
  const ThemeImport viaLink = ImportThemeFile(Fixture("colours.json"), linked);
  EXPECT_FALSE(viaLink.ok);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(ListStoredThemes(linked).empty());
}

TEST_F(ThemeStore, ListsSkinPiecesAndFontAsDataAddresses) {
  ASSERT_TRUE(ImportThemeFile(Fixture("skin-buttons-font.json"), folder).ok);
  const std::string json = StoredThemesJson(folder);
  EXPECT_NE(json.find("\"key\":\"file-harbour-night\""), std::string::npos) << json.substr(0, 300);
  EXPECT_NE(json.find("\"button\":\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  EXPECT_NE(json.find("\"fontData\":\"data:font/"), std::string::npos);
  // A colour theme carries no pieces.
  fs::remove_all(folder);
  ASSERT_TRUE(ImportThemeFile(Fixture("colours.json"), folder).ok);
  EXPECT_NE(StoredThemesJson(folder).find("\"pieces\":{},\"fontData\":\"\""), std::string::npos);
}

struct ScriptedDialogs : platform::DialogServices {
  std::optional<std::string> answer;
  std::optional<std::string> ChooseFile(platform::FileDialogKind, const std::string&,
                                        const std::string&) override {
    return answer;
  }
  void ShowMessageBox(const std::string&, const std::string&) override {}
  bool OpenUri(const std::string&) override { return true; }
};

TEST_F(ThemeStore, ImportReplies) {
  ScriptedDialogs dialogs;
  EXPECT_EQ(ImportThemeJson(dialogs, folder), "{\"ok\":false,\"cancelled\":true}");
  dialogs.answer = Fixture("skin-wrong-size.json");
  EXPECT_EQ(ImportThemeJson(dialogs, folder)
                .rfind("{\"ok\":false,\"error\":\"invalid or wrong-size PNG", 0),
            0u);
  dialogs.answer = Fixture("colours.json");
  EXPECT_EQ(
      ImportThemeJson(dialogs, folder),
      "{\"ok\":true,\"key\":\"file-harbour-night\",\"name\":\"Harbour Night\",\"replaced\":false}");
}

// A theme the page sends (percent-encoded, as the page's arguments travel) is written only
// when it passes the check, under the name the user chose; what is written imports again.
TEST_F(ThemeStore, SaveWritesACheckedThemeWhereTheUserChose) {
  auto encoded = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += plain ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
  };
  ScriptedDialogs dialogs;
  const std::string theme = ColourTheme("My Daylight", "#eef1f5");
  EXPECT_EQ(SaveThemeFileJson(dialogs, encoded(theme)), "{\"ok\":false,\"cancelled\":true}");
  const std::string target = (dir / "in" / "mine.json").string();
  dialogs.answer = target;
  EXPECT_EQ(SaveThemeFileJson(dialogs, encoded(theme)),
            "{\"ok\":true,\"path\":\"" + target + "\"}");
  EXPECT_EQ(ReadAll(target), theme);
  EXPECT_TRUE(ImportThemeFile(target, folder).ok);

  const struct {
    std::string arg;
    const char* error;
  } refused[] = {
      {encoded(ColourTheme("X", "blue")), "That theme cannot be saved: invalid or missing bgMain"},
      {"%G1", "That theme cannot be saved: unreadable"},
      {std::string(9000, 'a'), "That theme is too large to save."},
  };
  for (const auto& c : refused) {
    fs::remove(target);
    EXPECT_EQ(SaveThemeFileJson(dialogs, c.arg),
              "{\"ok\":false,\"error\":\"" + std::string(c.error) + "\"}");
    EXPECT_FALSE(fs::exists(target));
  }
}

// The library entry point sets the path only for a file that passes.
TEST(ThemeFile, PathOnlyOnSuccess) {
  ThemeInfo info;
  std::string error;
  int pieces = -1;
  bool font = true;
  ASSERT_TRUE(ValidateThemeFile(Fixture("colours.json"), info, &error, &pieces, &font)) << error;
  EXPECT_EQ(info.path, Fixture("colours.json"));
  EXPECT_EQ(info.name, "Harbour Night");
  EXPECT_EQ(pieces, 0);
  EXPECT_FALSE(font);
  ThemeInfo rejected;
  EXPECT_FALSE(ValidateThemeFile(Fixture("skin-wrong-size.json"), rejected, &error));
  EXPECT_EQ(rejected.path, "");
  EXPECT_EQ(error, "invalid or wrong-size PNG for piece: button");
}

}  // namespace
}  // namespace pw
