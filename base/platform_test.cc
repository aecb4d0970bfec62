/*
 * Runs opening and atomic writing against real files in a temporary folder, and checks both the
 * kind of a failure and the system's own sentence. Two of the write tests also look at what the
 * folder holds afterwards, so that a temporary file left behind fails them as wrong content would.
 * The modes and messages expected are those of a POSIX system.
 */
#include "base/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/bounded_read.h"
#include "tests/support/temp_dir.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;

TEST(OpenRegularFile, TellsAMissingFileFromOneThatCannotBeRead) {
  testing::tempDir dir;
  auto missing = platform::openRegularFile(dir.path() / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Kind, failure::notFound);
  // The path leads through a regular file, so the system answers ENOTDIR here and not ENOENT as
  // above; both must come out as notFound.
  auto belowAFile = platform::openRegularFile(dir.write("file", "x") / "below");
  ASSERT_FALSE(belowAFile);
  EXPECT_EQ(belowAFile.error().Kind, failure::notFound);
  // The system's sentence alone: callers put it after what they were doing.
  EXPECT_EQ(belowAFile.error().Text, "Not a directory");
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNothingElse) {
  testing::tempDir dir;
  const fs::path file = dir.path() / "manifest.json";
  ASSERT_TRUE(platform::writeFileAtomically(file, "first", platform::readers::everyone));
  ASSERT_TRUE(platform::writeFileAtomically(file, "second, longer", platform::readers::everyone));
  EXPECT_EQ(readFileLimit(file, 100).value_or("?"), "second, longer");
  // Only manifest.json may remain: a temporary file left by either write would make the count 2 or
  // more.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, GivesTheModeAskedForWhateverTheUmask) {
  testing::tempDir dir;
  // The umask belongs to the whole process, so the former one is kept to be set back after the
  // writes. Under 077 a file merely created with mode 0644 would come out as 0600.
  const mode_t previous = ::umask(077);
  ASSERT_TRUE(platform::writeFileAtomically(dir.path() / "all", "x", platform::readers::everyone));
  ::umask(0);
  // With a mask of 0 nothing is stripped, so the narrow 0600 can come only from the access asked
  // for.
  ASSERT_TRUE(platform::writeFileAtomically(dir.path() / "mine", "x", platform::readers::owner));
  ::umask(077);
  ASSERT_TRUE(platform::writeFileAtomically(dir.path() / "program", "x",
                                            platform::readers::everyoneMayRun));
  ::umask(previous);
  EXPECT_EQ(fs::status(dir.path() / "program").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(fs::status(dir.path() / "all").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(fs::status(dir.path() / "mine").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteFileAtomically, FailsWithoutTouchingAnythingWhereItCannotWrite) {
  testing::tempDir dir;
  // The temporary file goes into the target's own folder, which does not exist, so the first step
  // fails and putInPlace is not reached.
  auto failed =
      platform::writeFileAtomically(dir.path() / "no folder" / "x", "x", platform::readers::owner);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Kind, failure::unwritable);
  EXPECT_EQ(failed.error().Text, "No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace brenvale
