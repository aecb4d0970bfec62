/*
 * Checks the manifest that registers the host with a browser, from its writing through its reading
 * to the judgement on it. One test fixes the exact text, one decodes what was written, one tries
 * prepared manifests against the rule for a usable one, and one puts a file into a temporary
 * folder and reviews it from the host's side. They share only the extension ID, so their order
 * does not matter.
 */
#include "register/browsers/manifest.h"

#include "register/installation/inspection.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale::registration {
namespace {

// Thirty-two letters from a to p, the form of a Chromium extension ID.
const std::string id = "abcdefghijklmnopabcdefghijklmnop";

TEST(ManifestText, IsCompactJsonWithOneLineBreak) {
  EXPECT_EQ(manifestText("/opt/Jürgen Ω/Stream & Co/brenvale-host", id),
            R"({"name":"com.okomari.brenvale","description":"Brenvale stream control",)"
            R"("path":"/opt/Jürgen Ω/Stream \u0026 Co/brenvale-host","type":"stdio",)"
            R"("allowed_origins":["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})"
            "\n");
}

TEST(ManifestText, ReadsBackToTheSameHostAndOrigin) {
  // Between them these paths hold backslashes, quotation marks, angle brackets, spaces and letters
  // outside ASCII, so that escaping and decoding must undo each other.
  for (const std::string_view path :
       {"/opt/Jürgen Ω/Stream & Co/brenvale-host",
        "C:\\Users\\Jürgen Ω\\Stream & Co\\brenvale-host.exe", "/odd/\"quoted\"/<host>"}) {
    SCOPED_TRACE(path);
    auto read = decodeManifest(manifestText(path, id), manifestReader::browser);
    // Stops here on a failed decoding, because the lines below dereference the result.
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
  // Each false row differs from the first in one thing: the name, no list, an empty list, the same
  // origin twice, or a wildcard in place of the ID.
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

// What the host finds beside itself is what the host reads: a member it passes over, of
// whatever kind, does not make the manifest one that admits nobody.
TEST(ReviewBeside, JudgesTheManifestAsTheHostReadsIt) {
  struct row {
    std::string Manifest;
    bool Admits;
  };
  const std::string origin = originFor(id);
  const std::string name = std::string(hostName);
  // In the first row "path" and "type" have the wrong kind and the origin still counts. In the
  // second the origin is a bare string instead of a list, so nobody is admitted.
  for (const row& r : {
           row{R"({"name":")" + name + R"(","path":5,"type":["x"],"allowed_origins":[")" +
                   origin + R"("]})",
               true},
           row{R"({"name":")" + name + R"(","allowed_origins":")" + origin + R"("})", false},
       }) {
    SCOPED_TRACE(r.Manifest);
    testing::tempDir folder;
    folder.write(std::string(hostName) + ".json", r.Manifest);
    // Only the manifest is written: the program named here does not exist in the folder, and the
    // review must do without it.
    const auto beside = reviewBeside(folder.path() / "brenvale-host");
    ASSERT_EQ(beside.Admits.has_value(), r.Admits);
    if (r.Admits) {
      EXPECT_EQ(*beside.Admits, origin);
    }
  }
}

}  // namespace
}  // namespace brenvale::registration
