#include "bridge/descriptor.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "bridge/outcome.h"
#include "tests/support/temp_dir.h"

namespace brenvale {
namespace {

progress progressAt(stage at) {
  progress underWay;
  underWay.Stage = at;
  return underWay;
}

const std::string token(64, 'a');
const std::string_view padlinkOff = "Open the selected Brenvale installation and turn Padlink ON.";
const std::string_view invalid = "Invalid local connection. Toggle Padlink OFF and ON in Brenvale.";

std::string descriptorText(const std::string& version, const std::string& port,
                           const std::string& tokenValue) {
  return R"({"version":)" + version + R"(,"port":)" + port + R"(,"token":)" + tokenValue + "}";
}

TEST(ValidToken, IsExactly64LowerCaseHexDigits) {
  EXPECT_TRUE(validToken("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(validToken(std::string(63, 'a')));
  EXPECT_FALSE(validToken(std::string(65, 'a')));
  EXPECT_FALSE(validToken(std::string(63, 'a') + "A"));
  EXPECT_FALSE(validToken(std::string(63, 'a') + "g"));
  EXPECT_FALSE(validToken(token + "\n"));
  EXPECT_FALSE(validToken(""));
}

class LoadDescriptor : public ::testing::Test {
 protected:
  void write(std::string_view mode, std::string_view text) const {
    dir.write(std::filesystem::path("Okomari Brenvale") / "Padlink" / (std::string(mode) + ".json"),
              text);
  }
  // The descriptor, or the sentence it is refused with.
  std::expected<descriptor, std::string_view> load(std::string_view mode = "public") const {
    auto got = loadDescriptor(dir.path(), mode);
    if (!got) return std::unexpected(sentenceFor(progressAt(stage::descriptor), got.error()));
    return std::move(*got);
  }
  testing::tempDir dir;
};

TEST_F(LoadDescriptor, GivesPortAndTokenOfAGoodDescriptor) {
  write("public", descriptorText("1", "4321", "\"" + token + "\""));
  auto got = load();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Port, 4321);
  EXPECT_EQ(got->Token, token);
}

TEST_F(LoadDescriptor, RefusesEveryUnusableContentWithTheSameSentence) {
  const std::string quoted = "\"" + token + "\"";
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"not JSON", "port=1"},
      {"an array", "[]"},
      {"null", "null"},
      {"version 2", descriptorText("2", "1", quoted)},
      {"version as text", descriptorText("\"1\"", "1", quoted)},
      {"version 1.0", descriptorText("1.0", "1", quoted)},
      {"port 0", descriptorText("1", "0", quoted)},
      {"port -1", descriptorText("1", "-1", quoted)},
      {"port 65536", descriptorText("1", "65536", quoted)},
      {"port as text", descriptorText("1", "\"80\"", quoted)},
      {"port beyond 64 bits", descriptorText("1", "99999999999999999999", quoted)},
      {"token missing", R"({"version":1,"port":1})"},
      {"token of 63", descriptorText("1", "1", "\"" + token.substr(1) + "\"")},
      {"token of 65", descriptorText("1", "1", "\"" + token + "a\"")},
      {"token upper case", descriptorText("1", "1", "\"" + std::string(64, 'A') + "\"")},
      {"token and line break", descriptorText("1", "1", "\"" + token + "\\n\"")},
      {"trailing data", descriptorText("1", "1", quoted) + "x"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    write("public", text);
    auto got = load();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), invalid);
  }
}

TEST_F(LoadDescriptor, AcceptsTheEdgesOfItsRanges) {
  const std::string quoted = "\"" + token + "\"";
  for (const char* port : {"1", "65535"}) {
    write("public", descriptorText("1", port, quoted));
    EXPECT_TRUE(load()) << port;
  }
  write("public", R"({"other":{"deep":[1,2,{"x":null}]},"version":1,"port":9,"token":)" + quoted +
                      R"(,"Port":10})");
  auto got = load();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Port, 10);  // the later member wins, whatever its letter case
}

TEST_F(LoadDescriptor, ReadsUpTo8192Bytes) {
  const std::string text = descriptorText("1", "80", "\"" + token + "\"");
  write("public", text + std::string(8192 - text.size(), ' '));
  EXPECT_TRUE(load());
  write("public", text + std::string(8193 - text.size(), ' '));
  auto got = load();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), padlinkOff);
}

TEST_F(LoadDescriptor, EachInstallationHasItsOwnFile) {
  write("public", descriptorText("1", "80", "\"" + token + "\""));
  EXPECT_TRUE(load("public"));
  auto other = load("development");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), padlinkOff);
}

}  // namespace
}  // namespace brenvale
