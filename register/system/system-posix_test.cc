/*
 * Writes a registration into a temporary configuration folder and rolls it back twice, first with
 * nothing else in the folders and then with another program's file among them. The first undo must
 * leave no trace, the second must report each folder it had to leave.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "register/browsers/locations.h"
#include "register/system/system.h"
#include "tests/support/temp_dir.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// The user's configuration folder of this process, for the test's time.
class configurationAt {
 public:
  explicit configurationAt(const fs::path& folder) {
    // Copied into a string, because setenv may invalidate the pointer that getenv gave.
    if (const char* was = std::getenv("XDG_CONFIG_HOME")) previous_ = was;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~configurationAt() {
    if (previous_)
      ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  // A copy would put the variable back a second time, when it goes.
  configurationAt(const configurationAt&) = delete;
  configurationAt& operator=(const configurationAt&) = delete;

 private:
  // nullopt when the variable was not set, which is not the same as set but empty.
  std::optional<std::string> previous_;
};

TEST(WriteRegistration, TheUndoRemovesTheFoldersItMadeAndSaysWhenItCannot) {
  testing::tempDir dir;
  // Declared after dir, so it goes first and the variable no longer names the folder when dir
  // goes.
  const configurationAt configuration(dir.path());
  const target vivaldi{browser::vivaldi, scope::user};
  const fs::path folder =
      hostsFolder(osFamily::gnuLinux, scope::user, browser::vivaldi, dir.path());

  {
    undoLog log;
    ASSERT_TRUE(writeRegistration(vivaldi, {}, "{}", log));
    EXPECT_TRUE(fs::exists(folder / "com.okomari.brenvale.json"));
    EXPECT_TRUE(rollBack(log).empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }

  // Another program's file, put into a folder this run made: the folder stays, and the undo
  // does not claim that nothing was changed.
  undoLog log;
  ASSERT_TRUE(writeRegistration(vivaldi, {}, "{}", log));
  dir.write(folder.lexically_relative(dir.path()) / "com.other.host.json", "theirs");
  const std::vector<error> left = rollBack(log);
  // The inner folder still holds the other file, and the outer one holds the inner: two errors,
  // innermost first. It is an ASSERT because both are read by index below.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].Text, "cannot remove the folder " + folder.string() + ": Directory not empty");
  EXPECT_EQ(left[1].Text,
            "cannot remove the folder " + folder.parent_path().string() + ": Directory not empty");
  EXPECT_FALSE(fs::exists(folder / "com.okomari.brenvale.json"));
  EXPECT_TRUE(fs::exists(folder / "com.other.host.json"));
}

}  // namespace
}  // namespace brenvale::registration
