#include "channel/native_host.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale {
namespace {

const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

TEST(ExtensionID, IsExactly32LettersAToP) {
  const std::pair<std::string, bool> cases[] = {
      {"abcdefghijklmnopabcdefghijklmnop", true},
      {std::string(32, 'p'), true},
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {std::string(31, 'a') + "q", false},
      {std::string(31, 'a') + "A", false},
      {std::string(31, 'a') + "0", false},
      {std::string(30, 'a') + "\xC3\xA4", false},  // ä: 32 bytes, but not letters a-p
      {" " + std::string(31, 'a'), false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(validExtensionID(text), valid) << text;
}

TEST(ExtensionOrigin, AcceptsOnlyTheExactForm) {
  const std::pair<std::string, bool> cases[] = {
      {origin, true},
      {"chrome-extension://" + std::string(32, 'p') + "/", true},
      {"chrome-extension://" + std::string(31, 'a') + "q/", false},  // q is not a-p
      {"chrome-extension://" + std::string(31, 'a') + "A/", false},  // upper case
      {"chrome-extension://" + std::string(31, 'a') + "/", false},   // 31 letters
      {"chrome-extension://" + std::string(33, 'a') + "/", false},   // 33 letters
      {"chrome-extension://" + std::string(32, 'a'), false},         // no closing slash
      {origin + "\n", false},
      {origin + "\r", false},
      {" " + origin, false},
      {"CHROME-EXTENSION://abcdefghijklmnopabcdefghijklmnop/", false},
      {"moz-extension://abcdefghijklmnopabcdefghijklmnop/", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(extensionOrigin(text), accepted);
  }
}

TEST(ManifestFileName, IsTheHostNameAndJson) {
  EXPECT_EQ(manifestFileName(), "com.okomari.brenvale.json");
}

TEST(OriginFor, IsTheOriginThatTheBrowserPasses) {
  EXPECT_EQ(originFor("abcdefghijklmnopabcdefghijklmnop"), origin);
  EXPECT_TRUE(extensionOrigin(originFor(std::string(32, 'p'))));
}

TEST(AdmittedOrigin, NeedsTheHostsNameAndExactlyOneExtensionOrigin) {
  using list = std::optional<std::vector<std::string>>;
  const std::string other = "chrome-extension://" + std::string(32, 'b') + "/";
  struct manifestCase {
    const char* what;
    std::string name;
    list allowed;
    std::optional<std::string> admitted;
  };
  const manifestCase cases[] = {
      {"one origin", "com.okomari.brenvale", list{{origin}}, origin},
      {"name in other letter case", "com.okomari.Brenvale", list{{origin}}, std::nullopt},
      {"no name", "", list{{origin}}, std::nullopt},
      {"no list", "com.okomari.brenvale", std::nullopt, std::nullopt},
      {"empty list", "com.okomari.brenvale", list{std::vector<std::string>{}}, std::nullopt},
      {"two origins", "com.okomari.brenvale", list{{origin, other}}, std::nullopt},
      {"not an origin", "com.okomari.brenvale", list{{"abcdefghijklmnopabcdefghijklmnop"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto admitted = admittedOrigin(c.name, c.allowed);
    EXPECT_EQ(admitted ? std::optional<std::string>(*admitted) : std::nullopt, c.admitted);
  }
}

}  // namespace
}  // namespace brenvale
