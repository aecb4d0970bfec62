#include "bridge/bridge_result.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/outcome.h"

namespace brenvale {
namespace {

TEST(DecodeBridgeResult, ReadsEveryMemberAndChecksItsKind) {
  auto full = decodeBridgeResult(
      R"({"ok":true,"error":"","version":"3.1","backend":"obs","shield":true,"paused":true,)"
      R"("rewardConnected":true,"clipReplay":true,"actions":[{"id":"stream-transform:a",)"
      R"("label":"A","extra":1},null],"soundpads":null,"unknown":{"x":[1]}})");
  ASSERT_TRUE(full) << full.error().Text;
  EXPECT_TRUE(full->OK);
  EXPECT_EQ(full->Version, "3.1");
  EXPECT_TRUE(full->Shield && full->Paused && full->RewardConnected && full->ClipReplay);
  ASSERT_TRUE(full->Actions);
  ASSERT_EQ(full->Actions->size(), 2u);
  EXPECT_EQ((*full->Actions)[0].ID, "stream-transform:a");
  EXPECT_EQ((*full->Actions)[1].ID, "");
  EXPECT_FALSE(full->Soundpads);

  for (const char* body :
       {"", "[]", "\"ok\"", "{\"ok\":true} {}", "{\"ok\":true,\"version\":3}", "{\"ok\":\"true\"}",
        "{\"ok\":true,\"actions\":{}}", "{\"ok\":true,\"actions\":[1]}",
        "{\"ok\":true,\"soundpads\":[{\"id\":5}]}"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(decodeBridgeResult(body));
  }
  for (const char* body : {"{}", "null", "{\"ok\":false}"}) {
    SCOPED_TRACE(body);
    auto empty = decodeBridgeResult(body);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->OK);
    EXPECT_EQ(safeError(empty->Error), "Action not confirmed. Check Brenvale for details.");
  }
}

}  // namespace
}  // namespace brenvale
