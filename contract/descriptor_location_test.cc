#include "contract/descriptor_location.h"

#include <gtest/gtest.h>

namespace brenvale {
namespace {

TEST(DescriptorPath, JoinsTheFixedFolders) {
  EXPECT_EQ(descriptorPath("/home/u/.config/", "public"),
            std::filesystem::path("/home/u/.config/Okomari Brenvale/Padlink/public.json"));
  EXPECT_EQ(descriptorPath("/home/u/./x//", "development"),
            std::filesystem::path("/home/u/x/Okomari Brenvale/Padlink/development.json"));
}

}  // namespace
}  // namespace brenvale
