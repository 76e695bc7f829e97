#include <gtest/gtest.h>

#include "panels/panels.h"

namespace pw {
namespace {

struct LaunchCase {
  const char* text;
  const char* title;
  const char* elementId;
  std::optional<int> x, y;
  const char* theme;
};

TEST(PanelLaunchArgs, FieldsDefaultsAndPosition) {
  const LaunchCase cases[] = {
      {"Auto-clicker|panel-spammer|900|300|ember", "Auto-clicker", "panel-spammer", 900, 300, "ember"},
      {"", "Panel", "", std::nullopt, std::nullopt, "pulsewright"},
      {"Keys", "Keys", "", std::nullopt, std::nullopt, "pulsewright"},
      // Quotes around the text or inside it are dropped before cutting.
      {"\"Keys|panel-keyspam|1\"0|20\"|daylight\"", "Keys", "panel-keyspam", 10, 20, "daylight"},
      // Position needs four fields and two numbers; blanks and a sign lead, trailing text goes.
      {"T|id| -5|  7px", "T", "id", -5, 7, "pulsewright"},
      {"T|id|abc|20|ember", "T", "id", std::nullopt, std::nullopt, "ember"},
      {"T|id|10", "T", "id", std::nullopt, std::nullopt, "pulsewright"},
      // The theme key is passed on as it is, even one the page does not know.
      {"T|id|1|2|no-such-theme|extra", "T", "id", 1, 2, "no-such-theme"},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.text);
    const PanelLaunchArgs a = ParsePanelLaunchArgs(c.text);
    EXPECT_EQ(a.title, c.title);
    EXPECT_EQ(a.elementId, c.elementId);
    EXPECT_EQ(a.x, c.x);
    EXPECT_EQ(a.y, c.y);
    EXPECT_EQ(a.themeKey, c.theme);
  }
}

TEST(PanelLaunchArgs, LaunchTextRoundTripsAndRefusesWhatCannotTravel) {
  auto text = BuildPanelLaunchText("Key spammer", "panel-keyspam", -40, 1200, "ember");
  ASSERT_TRUE(text);
  const PanelLaunchArgs a = ParsePanelLaunchArgs(*text);
  EXPECT_EQ(a.title, "Key spammer");
  EXPECT_EQ(a.elementId, "panel-keyspam");
  EXPECT_EQ(a.x, -40);
  EXPECT_EQ(a.y, 1200);
  EXPECT_EQ(a.themeKey, "ember");
  EXPECT_FALSE(BuildPanelLaunchText("A|B", "id", 0, 0, "t"));
  EXPECT_FALSE(BuildPanelLaunchText("A", "id|x", 0, 0, "t"));
  // A title opening with "-" would reach the child's option parser as an option.
  EXPECT_FALSE(BuildPanelLaunchText("--scan-macro=/etc/passwd", "id", 0, 0, "t"));
}

TEST(ChildInjection, ReplacesTheLastBodyEndOnly) {
  const std::string page =
      "<html><body><script>var s='</body>';</script><p>x</p></body>\n</html>";
  const std::string out = InjectIntoPage(page, "ember", "panel-keyspam");
  const std::string injection = BuildChildInjection("ember", "panel-keyspam");
  EXPECT_EQ(out, "<html><body><script>var s='</body>';</script><p>x</p>" + injection + "\n</html>");
  EXPECT_EQ(injection.rfind("</body>"), injection.size() - 7);
  EXPECT_EQ(injection.find("</body>"), injection.size() - 7);
  EXPECT_EQ(injection[0], '\n');
  EXPECT_EQ(InjectIntoPage("<p>no end</p>", "ember", "x"), "<p>no end</p>");
}

TEST(ChildInjection, ValuesCannotLeaveTheScript) {
  const std::string injection = BuildChildInjection("</script><script>alert(1)//", "a\"b");
  // One script element, closed by the injection itself.
  EXPECT_EQ(injection.find("</script>"), injection.rfind("</script>"));
  EXPECT_NE(injection.find("\"\\u003c/script>\\u003cscript>alert(1)//\""), std::string::npos);
  EXPECT_NE(injection.find("\"a\\\"b\""), std::string::npos);
}

TEST(ChildInjection, StepsInOrder) {
  const std::string s = BuildChildInjection("ember", "panel-x");
  const char* steps[] = {"applyTheme(\"ember\")", "theme-select", "currentThemeKey",
                         "display='none'", "getElementById(\"panel-x\")", "display='block'",
                         "panel-header", "panel-btn", "beginWindowDrag('')", "padding='0'",
                         "visibility='visible'", "resizeHostWindow()"};
  std::size_t at = 0;
  for (const char* step : steps) {
    const std::size_t next = s.find(step, at);
    ASSERT_NE(next, std::string::npos) << step;
    at = next;
  }
}

}  // namespace
}  // namespace pw
