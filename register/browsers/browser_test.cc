/*
 * Checks the table of browsers: its order, names and titles, and the lookup by name, which ignores
 * letter case but must match the whole name.
 */
#include "register/browsers/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale::registration {
namespace {

// The order and the titles are what the messages show.
TEST(Browsers, AreReportedInOrderWithTheirTitles) {
  std::vector<std::pair<std::string_view, std::string_view>> rows;
  for (const browser b : allBrowsers) rows.emplace_back(b->Name, b->Title);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string_view, std::string_view>>{
                      {"chrome", "Google Chrome"},
                      {"edge", "Microsoft Edge"},
                      {"chromium", "Chromium"},
                      {"brave", "Brave"},
                      {"vivaldi", "Vivaldi"},
                  }));
}

TEST(FindBrowser, SelectsEachBrowserInAnyLetterCase) {
  for (const browser b : allBrowsers) {
    EXPECT_EQ(findBrowser(b->Name), b);
    std::string upper(b->Name);
    // This shift is right for a to z alone, so it relies on the names holding nothing but
    // lower-case letters.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(findBrowser(upper), b) << upper;
  }
  // A prefix or a trailing space must not match.
  for (const std::string_view unknown : {"", "firefox", "chrom", "chrome ", "google-chrome"})
    EXPECT_EQ(findBrowser(unknown), std::nullopt) << unknown;
}

}  // namespace
}  // namespace brenvale::registration
