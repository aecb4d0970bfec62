#include "contract/host_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale {
namespace {

const std::string origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

TEST(DecodeManifest, TheHostReadsOnlyNameAndOrigins) {
  const std::string members =
      R"("name":"com.okomari.brenvale","allowed_origins":[")" + origin + R"("])";
  const struct {
    std::string text;
    bool host, browser;
  } cases[] = {
      {"{" + members + R"(,"path":"/opt/h","type":"stdio"})", true, true},
      {"{" + members + R"(,"PATH":5})", true, false},
      {"{" + members + R"(,"type":["stdio"]})", true, false},
      {"{" + members + R"(,"path":null,"type":null})", true, true},
      {R"({"name":1})", false, false},
      {R"({"allowed_origins":"x"})", false, false},
      {"", false, false},
      {"[]", false, false},
      {R"({"name":"x")", false, false},
      {"{} {}", false, false},
      {"\xEF\xBB\xBF{}", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeManifest(c.text, manifestReader::host).has_value(), c.host);
    EXPECT_EQ(decodeManifest(c.text, manifestReader::browser).has_value(), c.browser);
  }
}

}  // namespace
}  // namespace brenvale
