#include "tools/bridge-standin/descriptor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tools/bridge-standin/files.h"

namespace brenvale::standin {
namespace {

class DescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "standin-descriptor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
};

TEST_F(DescriptorTest, PathAndContent) {
  EXPECT_EQ(locateDescriptor("/cfg", "public"), "/cfg/Okomari Brenvale/Padlink/public.json");
  EXPECT_EQ(locateDescriptor("/cfg", "development"),
            "/cfg/Okomari Brenvale/Padlink/development.json");
  EXPECT_EQ(descriptorContent(54321, std::string(64, 'e')),
            R"({"version":1,"port":54321,"token":")" + std::string(64, 'e') + R"("})");
}

TEST_F(DescriptorTest, WritesPrivatelyReplacesAndRemovesOnlyItsOwn) {
  std::filesystem::path path = locateDescriptor(dir, "public");
  ASSERT_TRUE(writeDescriptor(path, "old"));
  ASSERT_TRUE(writeDescriptor(path, "new"));  // over an existing one
  EXPECT_EQ(readWholeFile(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the descriptor is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  removeDescriptorIfUnchanged(path, "old");  // someone else's by now
  EXPECT_TRUE(std::filesystem::exists(path));
  removeDescriptorIfUnchanged(path, "new");
  EXPECT_FALSE(std::filesystem::exists(path));
  removeDescriptorIfUnchanged(path, "new");  // already gone: no harm
}

TEST_F(DescriptorTest, ReportsAFolderThatCannotBeMade) {
  std::ofstream(dir / "file") << "x";
  auto written = writeDescriptor(locateDescriptor(dir / "file", "public"), "x");
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().Text.empty());
}

}  // namespace
}  // namespace brenvale::standin
