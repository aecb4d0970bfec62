#include "base/bounded_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_streams.h"
#include "tests/support/temp_dir.h"

namespace brenvale {
namespace {

using testing::memorySource;

struct limitCase {
  const char* name;
  std::size_t size;
  std::int64_t limit;
  bool accepted;
};

TEST(ReadLimit, AcceptsUpToTheLimitAndTakesAtMostOneByteMore) {
  const limitCase cases[] = {
      {"empty", 0, 10, true},
      {"exactly the limit", 10, 10, true},
      {"one byte over", 11, 10, false},
      {"far over", 1 << 20, 10, false},
      {"empty, limit 0", 0, 0, true},
      {"one byte, limit 0", 1, 0, false},
      {"large, exact", 1048576, 1048576, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      memorySource source(std::string(c.size, 'x'), chunk);
      auto got = readLimit(source, c.limit);
      EXPECT_EQ(got.has_value(), c.accepted);
      if (got) {
        EXPECT_EQ(got->size(), c.size);
      } else {
        EXPECT_EQ(got.error().Text, "too large");
      }
      EXPECT_LE(source.taken(), static_cast<std::size_t>(c.limit) + 1);
    }
  }
}

TEST(ReadLimit, AFailingSourceGivesItsErrorAndNoBytes) {
  memorySource source(std::string(100, 'x'), 8, 20);
  auto got = readLimit(source, 1000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text, "broken source");
}

class ReadFileLimit : public ::testing::Test {
 protected:
  static std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  }
  void SetUp() override {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc here";
  }
  testing::tempDir dir;
};

TEST_F(ReadFileLimit, ReadsWholeFilesAndClosesThemOnEveryOutcome) {
  const auto exact = dir.write("exact", std::string(16384, 'a'));
  const auto over = dir.write("over", std::string(16385, 'a'));
  const auto empty = dir.write("empty", "");
  const std::size_t before = openDescriptors();

  auto got = readFileLimit(exact, 16384);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::string(16384, 'a'));
  EXPECT_EQ(openDescriptors(), before);

  auto tooLarge = readFileLimit(over, 16384);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().Text, "too large");
  EXPECT_EQ(openDescriptors(), before);

  auto nothing = readFileLimit(empty, 16384);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");

  // A directory opens but cannot be read: the read error comes back, and it is closed too.
  auto folder = readFileLimit(dir.path(), 16384);
  EXPECT_FALSE(folder);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ReadFileLimit, AMissingFileGivesTheErrorFromOpening) {
  auto got = readFileLimit(dir.path() / "absent", 10);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Text, "too large");
}

}  // namespace
}  // namespace brenvale
