#include "platform/chooser_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace pw::platform {
namespace {

TEST(ChooserStartFolder, DocumentsFolderThenDocumentsInHomeThenHome) {
  struct Case {
    const char* what;
    std::string documents, home;
    std::set<std::string> folders;
    std::string want;
  } cases[] = {
      {"the desktop's documents folder", "/h/Docs", "/h", {"/h/Docs", "/h/Documents"}, "/h/Docs"},
      {"none named: ~/Documents", "", "/h", {"/h/Documents"}, "/h/Documents"},
      {"named but missing: ~/Documents", "/h/Gone", "/h/", {"/h/Documents"}, "/h/Documents"},
      {"no documents folder at all", "", "/h", {}, "/h"},
      {"nothing known", "", "", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooserStartFolder(c.documents, c.home,
                                 [&](const std::string& p) { return c.folders.count(p) > 0; }),
              c.want)
        << c.what;
  }
}

}  // namespace
}  // namespace pw::platform
