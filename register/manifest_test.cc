#include "register/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale::registration {
namespace {

const std::string id = "abcdefghijklmnopabcdefghijklmnop";

TEST(ManifestText, IsCompactJsonWithOneLineBreak) {
  EXPECT_EQ(manifestText("/opt/Jürgen Ω/Stream & Co/brenvale-host", id),
            R"({"name":"com.okomari.brenvale","description":"Brenvale stream control",)"
            R"("path":"/opt/Jürgen Ω/Stream \u0026 Co/brenvale-host","type":"stdio",)"
            R"("allowed_origins":["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})"
            "\n");
}

TEST(ManifestText, ReadsBackToTheSameHostAndOrigin) {
  for (const std::string_view path :
       {"/opt/Jürgen Ω/Stream & Co/brenvale-host",
        "C:\\Users\\Jürgen Ω\\Stream & Co\\brenvale-host.exe", "/odd/\"quoted\"/<host>"}) {
    SCOPED_TRACE(path);
    auto read = decodeManifest(manifestText(path, id), manifestReader::browser);
    ASSERT_TRUE(read) << read.error().Text;
    EXPECT_EQ(read->Name, hostName);
    EXPECT_EQ(read->Path, path);
    EXPECT_EQ(read->Type, "stdio");
    EXPECT_EQ(read->Allowed, std::vector<std::string>{originFor(id)});
    EXPECT_TRUE(usableByHost(*read));
  }
}

TEST(UsableByHost, NeedsThisNameAndExactlyOneOrigin) {
  const std::string origin = originFor(id);
  const struct {
    hostManifest content;
    bool usable;
  } cases[] = {
      {{"com.okomari.brenvale", "/h", "stdio", std::vector<std::string>{origin}}, true},
      {{"com.okomari.other", "/h", "stdio", std::vector<std::string>{origin}}, false},
      {{"com.okomari.brenvale", "/h", "stdio", std::nullopt}, false},
      {{"com.okomari.brenvale", "/h", "stdio", std::vector<std::string>{}}, false},
      {{"com.okomari.brenvale", "/h", "stdio", std::vector<std::string>{origin, origin}}, false},
      {{"com.okomari.brenvale", "/h", "stdio", std::vector<std::string>{"chrome-extension://*/"}},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(usableByHost(c.content), c.usable) << c.content.Name;
}

}  // namespace
}  // namespace brenvale::registration
