/*
 * Checks readLimit over in-memory sources and readFileLimit over real files. The in-memory cases
 * look at how much was taken from the source as well as at the outcome. The file cases share a
 * fixture that counts the process's open descriptors through /proc/self/fd and skips its tests
 * where that folder is missing. Two of them take the count once their files exist and compare it
 * after the reads, to show that nothing stays open.
 */
#include "base/bounded_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "tests/support/fake_streams.h"
#include "tests/support/temp_dir.h"

namespace brenvale {
namespace {

using namespace std::chrono_literals;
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
    // Sizes on both sides of the 16384 bytes readLimit asks for at once; the outcome must be the
    // same for each.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      memorySource source(std::string(c.size, 'x'), chunk);
      auto got = readLimit(source, c.limit);
      EXPECT_EQ(got.has_value(), c.accepted);
      if (got) {
        EXPECT_EQ(got->size(), c.size);
      } else {
        EXPECT_EQ(got.error().Text, "too large");
      }
      // Holds for refused inputs too: with limit 10, "far over" may lose 11 bytes, the last of
      // which proves the excess.
      EXPECT_LE(source.taken(), static_cast<std::size_t>(c.limit) + 1);
    }
  }
}

TEST(ReadLimit, AFailingSourceGivesItsErrorAndNoBytes) {
  memorySource source(std::string(100, 'x'), 8, 20);
  // The limit lies well above the 100 bytes of input, so it cannot be what fails here.
  auto got = readLimit(source, 1000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text, "broken source");
}

class ReadFileLimit : public ::testing::Test {
 protected:
  // The iterator's own descriptor is counted too, the same in each call, so only the difference
  // between two counts means anything.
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

  // The buffer is 16385 bytes, one more than the file: a read of 16384 leaves it short and matches
  // the size, which ends the loop without a second read.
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

  // POSIX lets a folder be opened for reading, so the refusal comes after the open and has a
  // descriptor to close.
  auto folder = readFileLimit(dir.path(), 16384);
  EXPECT_FALSE(folder);
  EXPECT_EQ(openDescriptors(), before);
}

// Whatever stands at the name, the read neither waits on it nor takes from it: only a regular
// file is read, also through a symbolic link.
TEST_F(ReadFileLimit, ReadsOnlyRegularFilesAndNeverWaits) {
  const auto file = dir.write("file", "content");
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = [&](const char* name, const std::filesystem::path& to) {
    std::filesystem::create_symlink(to, dir.path() / name);
    return dir.path() / name;
  };
  struct nonFile {
    const char* name;
    std::filesystem::path path;
    std::string text;
  };
  const nonFile refused[] = {
      {"a named pipe", fifo, "a named pipe, not a file"},
      {"a link to a named pipe", link("to-fifo", fifo), "a named pipe, not a file"},
      {"a link to /dev/zero", link("zero", "/dev/zero"), "a device, not a file"},
      {"a link to /dev/urandom", link("urandom", "/dev/urandom"), "a device, not a file"},
      {"a folder", dir.path(), "a folder, not a file"},
      {"a link to a folder", link("to-folder", dir.path()), "a folder, not a file"},
  };
  const std::size_t before = openDescriptors();
  for (const nonFile& c : refused) {
    SCOPED_TRACE(c.name);
    // On a thread of its own, so that a read that blocks is noticed after ten seconds instead of
    // hanging the test.
    auto reading = std::async(std::launch::async, [&] { return readFileLimit(c.path, 16384); });
    if (reading.wait_for(10s) != std::future_status::ready) {
      // A writer lets a reader that waits on the pipe go, so that the test can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << "the read waited";
      reading.wait();
      ::close(writer);
      continue;
    }
    auto got = reading.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Kind, failure::unreadable);
    EXPECT_EQ(got.error().Text, c.text);
  }
  EXPECT_EQ(openDescriptors(), before);

  EXPECT_EQ(readFileLimit(link("to-file", file), 16384).value_or("?"), "content");
  auto linkedAway = readFileLimit(link("dangling", dir.path() / "gone"), 16384);
  ASSERT_FALSE(linkedAway);
  EXPECT_EQ(linkedAway.error().Kind, failure::notFound);
}

// A file of the system's that says it is empty and is not, as one that grows while it is read:
// read on to its end, within the limit.
TEST_F(ReadFileLimit, ReadsOnPastTheSizeTheSystemGaveUpToTheLimit) {
  // The size given is 0, so the buffer starts at one byte; once full it grows to 16385, and
  // reading goes on until a read gives 0.
  auto whole = readFileLimit("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole) << whole.error().Text;
  EXPECT_TRUE(whole->starts_with("Name:")) << *whole;
  EXPECT_GT(whole->size(), 100u);
  // A size of 0 passes the first check; the buffer then grows from 1 to 101 bytes, and filling it
  // exceeds the limit.
  auto cut = readFileLimit("/proc/self/status", 100);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Kind, failure::tooLarge);
}

TEST_F(ReadFileLimit, AMissingFileGivesTheErrorFromOpening) {
  auto got = readFileLimit(dir.path() / "absent", 10);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Text, "too large");
}

}  // namespace
}  // namespace brenvale
