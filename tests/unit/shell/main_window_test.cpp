#include "shell/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pw {
namespace {

namespace fs = std::filesystem;

struct PageDir : testing::Test {
  void SetUp() override {
    dir =
        fs::temp_directory_path() / ("pw-page-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "ui" / "vendor");
  }
  void TearDown() override { fs::remove_all(dir); }
  void Vendor(const std::string& text) {
    std::ofstream(dir / "ui" / "vendor" / "Sortable.min.js", std::ios::binary) << text;
  }
  std::string Inline(const std::string& page) { return InlineVendorScripts(page, dir.string()); }
  fs::path dir;
};

constexpr char kTag[] = "<script src=\"vendor/Sortable.min.js\"></script>";

TEST_F(PageDir, InlinesTheFirstTagOnly) {
  Vendor("var S=1;");
  const std::string page = std::string("<head>") + kTag + "</head><body>" + kTag + "</body>";
  EXPECT_EQ(Inline(page),
            std::string("<head><script>var S=1;</script></head><body>") + kTag + "</body>");
}

TEST_F(PageDir, LeavesTagsItCannotOrMustNotInline) {
  Vendor("var S=1;");
  for (const std::string& page : {
           std::string("<script src=\"vendor/sortable.min.js\"></script>"),        // other path
           std::string("<script defer src=\"vendor/Sortable.min.js\"></script>"),  // attributes
           std::string("<script src='vendor/Sortable.min.js'></script>"),
           std::string("<p>no tag</p>\r\n"),  // byte for byte
       }) {
    EXPECT_EQ(Inline(page), page);
  }
  Vendor("a='</script><img src=x onerror=alert(1)>';");
  EXPECT_EQ(Inline(kTag), kTag);
  fs::remove(dir / "ui" / "vendor" / "Sortable.min.js");
  EXPECT_EQ(Inline(kTag), kTag);
}

TEST_F(PageDir, SizeLimitCountsTheWholeResult) {
  const std::string page = std::string("<p>") + kTag + "</p>";  // 3 + 47 + 4 bytes
  const std::size_t fits = kMaxPageBytes - (page.size() - std::string(kTag).size() + 17);
  Vendor(std::string(fits, 'x'));
  const std::string out = Inline(page);
  EXPECT_EQ(out.size(), kMaxPageBytes);
  EXPECT_EQ(out.find(kTag), std::string::npos);
  Vendor(std::string(fits + 1, 'x'));
  EXPECT_EQ(Inline(page), page);
}

TEST_F(PageDir, LoadPageHtmlReadsBesideTheExecutable) {
  PageFile missing = LoadPageHtml(dir.string());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.path, dir.string() + "/ui/index.html");
  std::ofstream(dir / "ui" / "index.html", std::ios::binary) << "<html>\n</html>";
  PageFile page = LoadPageHtml(dir.string());
  EXPECT_TRUE(page.ok);
  EXPECT_EQ(page.text, "<html>\n</html>");
}

TEST(StartupPlacement, OnlyWithTheCornerOnAMonitorAndClampedToItsWorkArea) {
  const platform::Rect saved{100, 50, 3000, 500};
  EXPECT_FALSE(StartupPlacement(saved, std::nullopt));
  auto place = StartupPlacement(saved, platform::Rect{0, 0, 1920, 1040});
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, (platform::Rect{100, 50, 1920, 500}));
  // The position itself is not corrected.
  auto off = StartupPlacement({1800, 900, 420, 560}, platform::Rect{0, 0, 1920, 1040});
  EXPECT_EQ(*off, (platform::Rect{1800, 900, 420, 560}));
}

}  // namespace
}  // namespace pw
