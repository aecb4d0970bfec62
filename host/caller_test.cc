#include "host/caller.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace brenvale {
namespace {

const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

TEST(ManifestPath, IsTheHostNameBesideTheExecutable) {
  EXPECT_EQ(manifestPath("/opt/some dir/bin/brenvale-host"),
            std::filesystem::path("/opt/some dir/bin/com.okomari.brenvale.json"));
  EXPECT_EQ(manifestPath("/opt/./bin//brenvale-host"),
            std::filesystem::path("/opt/bin/com.okomari.brenvale.json"));
}

class PermittedOrigin : public ::testing::Test {
 protected:
  std::filesystem::path executable() const { return dir.path() / "brenvale-host"; }
  void manifest(std::string_view text) const { dir.write("com.okomari.brenvale.json", text); }
  testing::tempDir dir;
};

TEST_F(PermittedOrigin, JudgesTheManifestBesideTheExecutable) {
  const std::string good = R"("name":"com.okomari.brenvale")";
  const std::string allowed = R"("allowed_origins":[")" + origin + R"("])";
  const std::pair<std::string, bool> cases[] = {
      {"{" + good + "," + allowed + "}", true},
      {R"({"description":"x","path":"/p","type":"stdio",)" + good + "," + allowed + "}", true},
      {R"({"path":5,"type":["stdio"],)" + good + "," + allowed + "}", true},  // not the host's
      {"\n {" + allowed + "," + good + "} \n", true},
      {R"({"name":"com.okomari.Brenvale",)" + allowed + "}", false},  // letter case of name
      {R"({"name":"other.host",)" + allowed + "}", false},
      {"{" + allowed + "}", false},  // no name
      {"{" + good + R"(,"allowed_origins":[")" + origin + R"(","chrome-extension://)" +
           std::string(32, 'b') + R"(/"]})",
       false},  // a second entry
      {"{" + good + R"(,"allowed_origins":[]})", false},
      {"{" + good + "}", false},
      {"{" + good + R"(,"allowed_origins":null})", false},
      {"{" + good + R"(,"allowed_origins":[")" + origin.substr(0, origin.size() - 1) + R"("]})",
       false},  // no trailing slash: compared byte for byte
      {"{" + good + R"(,"allowed_origins":")" + origin + R"("})", false},  // not an array
      {"{" + good + R"(,"allowed_origins":[1]})", false},
      {R"({"name":1,)" + allowed + "}", false},
      {"{" + good + "," + allowed, false},  // broken JSON
      {"{" + good + "," + allowed + "}x", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(text);
    manifest(text);
    EXPECT_EQ(permittedOrigin(executable(), origin), accepted);
  }
}

TEST_F(PermittedOrigin, TakesAManifestOfUpTo16384Bytes) {
  const std::string body =
      R"({"name":"com.okomari.brenvale","allowed_origins":[")" + origin + R"("]})";
  manifest(body + std::string(16384 - body.size(), ' '));
  EXPECT_TRUE(permittedOrigin(executable(), origin));
  manifest(body + std::string(16385 - body.size(), ' '));
  EXPECT_FALSE(permittedOrigin(executable(), origin));
}

TEST_F(PermittedOrigin, RefusesAMalformedOriginWhateverTheManifestSays) {
  const std::string bad = "chrome-extension://" + std::string(32, 'q') + "/";
  manifest(R"({"name":"com.okomari.brenvale","allowed_origins":[")" + bad + R"("]})");
  EXPECT_FALSE(permittedOrigin(executable(), bad));
}

TEST_F(PermittedOrigin, RefusesEveryCallerWithoutAManifest) {
  EXPECT_FALSE(permittedOrigin(executable(), origin));
}

}  // namespace
}  // namespace brenvale
