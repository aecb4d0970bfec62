#include "bridge/bridge_result.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/outcome.h"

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
  // Of the catalogue, the entry that passes; the null entry is checked and dropped.
  ASSERT_TRUE(full->Actions);
  ASSERT_EQ(full->Actions->size(), 1u);
  EXPECT_EQ((*full->Actions)[0].ID, "stream-transform:a");
  EXPECT_EQ((*full->Actions)[0].Label, "A");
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

// {"ok":true,"soundpads":[...]}: count entries "sound:N", then one more.
std::string soundpads(std::size_t count,
                      std::string_view last = R"({"id":"sound:last","label":"L"})") {
  std::string body = R"({"ok":true,"soundpads":[)";
  for (std::size_t i = 0; i < count; ++i)
    body += R"({"id":"sound:)" + std::to_string(i) + R"(","label":"L"},)";
  return body + std::string(last) + "]}";
}

TEST(DecodeBridgeResult, KeepsOnlyTheEntriesThatPassButChecksEveryOne) {
  auto many = decodeBridgeResult(soundpads(700));
  ASSERT_TRUE(many) << many.error().Text;
  ASSERT_EQ(many->Soundpads->size(), 500u);
  EXPECT_EQ(many->Soundpads->back().ID, "sound:499");

  // Past the 500 kept, an entry is still refused for what would refuse it among them.
  for (const char* last : {R"({"id":5})", R"({"label":[]})", R"([])", R"({"id":"x",})",
                           R"({"id":"\q"})", R"("sound:x")"}) {
    SCOPED_TRACE(last);
    EXPECT_FALSE(decodeBridgeResult(soundpads(600, last)));
  }
  for (const char* last : {"null", "{}", R"({"ID":null,"extra":{"deep":[1,"\u00e9"]}})",
                           "{\"id\":\"sound:\\ud800\",\"label\":\"\\u0041\xff\"}"}) {
    SCOPED_TRACE(last);
    auto checked = decodeBridgeResult(soundpads(600, last));
    ASSERT_TRUE(checked) << checked.error().Text;
    EXPECT_EQ(checked->Soundpads->size(), 500u);
  }

  // Entries that do not pass leave room for those that do; of repeated members the last wins.
  auto mixed = decodeBridgeResult(
      R"({"ok":true,"actions":[{"id":"sound:a","label":"L"}],"Actions":[null,)"
      R"({"id":"stream-transform:b","label":""},{"id":"stream-transform:b","label":"B"},)"
      R"({"id":"stream-transform:b","label":"again"}],"soundpads":[],"soundpads":null})");
  ASSERT_TRUE(mixed) << mixed.error().Text;
  ASSERT_EQ(mixed->Actions->size(), 1u);
  EXPECT_EQ((*mixed->Actions)[0].Label, "B");
  EXPECT_FALSE(mixed->Soundpads);
}

}  // namespace
}  // namespace brenvale
