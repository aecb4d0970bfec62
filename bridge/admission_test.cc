#include "bridge/admission.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale {
namespace {

const std::string twoByte = "\xC3\xA9";  // é

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ValidAction, TakesFixedAndDynamicIdentifiersOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"obs-clip", true},
      {"obs-replay", true},
      {"stop-effects", true},
      {"pause-rewards", true},
      {"sound-stop-all", true},
      {"OBS-CLIP", false},
      {"obs-clip ", false},
      {"obs_clip", false},
      {"", false},
      {"sound:", false},
      {"stream-transform:", false},
      {"sound:a", true},
      {"stream-transform:a", true},
      {"sound:stop-all", true},
      {"stream-transform:sound:a", true},
      {"asound:a", false},
      {"Sound:a", false},
      {"sound:" + std::string(250, 'x'), true},
      {"sound:" + std::string(251, 'x'), false},
      {"stream-transform:" + std::string(239, 'x'), true},
      {"stream-transform:" + std::string(240, 'x'), false},
      {"sound:" + repeat(twoByte, 125), true},
      {"sound:" + repeat(twoByte, 126), false},
      {"sound:a\nb", false},
      {"sound:a\r", false},
      {std::string("sound:a\0b", 9), false},
      {"sound:a\tb", true},
      {"sound:\"quoted\" \\ and: more", true},
  };
  for (const auto& [id, valid] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(validAction(id), valid);
  }
}

TEST(RefuseRequest, TestsSelectionThenOperationThenAction) {
  struct refusal {
    std::string mode, op, id;
    std::optional<std::string_view> sentence;
  };
  const std::string_view selection = "Invalid installation selection.";
  const std::string_view request = "Unsupported request.";
  const std::string_view action = "Unsupported action.";
  const refusal cases[] = {
      {"public", "status", "", std::nullopt},
      {"development", "action", "obs-clip", std::nullopt},
      {"public", "action", "sound:a", std::nullopt},
      {"Public", "status", "", selection},
      {"public ", "status", "", selection},
      {"", "status", "", selection},
      {"nonsense", "nonsense", "", selection},
      {"public", "Status", "", request},
      {"public", "actions", "obs-clip", request},
      {"public", "", "", request},
      {"public", "status", "obs-clip", action},
      {"public", "action", "", action},
      {"public", "action", "sound:", action},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + "|" + c.op + "|" + c.id);
    EXPECT_EQ(refuseRequest(c.mode, c.op, c.id), c.sentence);
  }
}

}  // namespace
}  // namespace brenvale
