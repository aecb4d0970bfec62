#include "register/browser.h"

#include <gtest/gtest.h>

namespace brenvale::registration {
namespace {

TEST(BrowserNames, SelectEachBrowserInAnyLetterCase) {
  for (const browser b : allBrowsers) {
    EXPECT_EQ(browserFromName(browserName(b)), b);
    std::string upper(browserName(b));
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(browserFromName(upper), b) << upper;
  }
  for (const std::string_view unknown : {"", "firefox", "chrom", "chrome ", "google-chrome"})
    EXPECT_EQ(browserFromName(unknown), std::nullopt) << unknown;
}

}  // namespace
}  // namespace brenvale::registration
