#include "register/system/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale::registration {
namespace {

// A file is written into a folder the run created: the file must go before the folder can.
TEST(RollBack, TakesBackNewestFirstAndReportsEachStepThatFails) {
  std::vector<std::string> undone;
  undoLog log;
  log.Steps.push_back({"remove the folder /f", [&]() -> result<void> {
                         undone.push_back("folder");
                         return {};
                       }});
  log.Steps.push_back({"remove /f/m.json", [&]() -> result<void> {
                         undone.push_back("file");
                         return fail(failure::unwritable, "Permission denied");
                       }});

  const std::vector<error> left = rollBack(log);
  EXPECT_EQ(undone, (std::vector<std::string>{"file", "folder"}));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Kind, failure::unwritable);
  EXPECT_EQ(left[0].Text, "cannot remove /f/m.json: Permission denied");
  EXPECT_TRUE(log.Steps.empty());
}

}  // namespace
}  // namespace brenvale::registration
