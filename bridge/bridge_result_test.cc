#include "bridge/bridge_result.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale {
namespace {

TEST(SafeError, ChoosesTheFirstRowWhoseKeywordTheTextHolds) {
  const std::string_view offline =
      "Kick is offline; check whether local replay capture is enabled and running.";
  const std::string_view shield = "Shield Mode blocks this action. Check Brenvale.";
  const std::string_view paused = "Automation is paused in Brenvale.";
  const std::string_view cooldown = "Capture or effect is on cooldown. Wait before trying again.";
  const std::string_view busy = "Brenvale is busy. Refresh before trying again.";
  const std::string_view timedOut = "Result unconfirmed. Check Brenvale before trying again.";
  const std::string_view replay =
      "Replay capture unavailable. Check the replay buffer and Clip Manager.";
  const std::string_view other = "Action not confirmed. Check Brenvale for details.";
  const std::pair<std::string, std::string_view> cases[] = {
      {"channel offline", offline},
      {"SHIELD mode on", shield},
      {"rewards Paused", paused},
      {"on cooldown", cooldown},
      {"Rate Limit reached", cooldown},
      {"rate-limit reached", other},
      {"ratelimit", other},
      {"app busy", busy},
      {"request timed out", timedOut},
      {"request timedout", other},
      {"replay buffer", replay},
      {"paused and offline", offline},
      {"busy with replay", busy},
      {"replay timed out", timedOut},
      {"", other},
      {"something else", other},
      {"OFFL\xC4\xB0NE", offline},                   // U+0130 lower-cases to i
      {"o\xC3\x9F" + std::string("ffline"), other},  // ß is no keyword letter
      {"\xFF" + std::string("busy\xFF"), busy},      // invalid bytes do not hide a keyword
      {"\xE2\x84\xAA" + std::string("ick"), other},  // KELVIN SIGN lower-cases to k: no keyword
      {"SHIEL\xC3\x90", other},
  };
  for (const auto& [text, sentence] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(safeError(text), sentence);
  }
}

TEST(DecodeBridgeResult, ReadsEveryMemberAndChecksItsKind) {
  auto full = decodeBridgeResult(
      R"({"ok":true,"error":"","version":"3.1","backend":"obs","shield":true,"paused":true,)"
      R"("rewardConnected":true,"clipReplay":true,"actions":[{"id":"stream-transform:a",)"
      R"("label":"A","extra":1},null],"soundpads":null,"unknown":{"x":[1]}})");
  ASSERT_TRUE(full) << full.error().text;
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
