/*
 * Works through tables of identifiers, refusals and admitted requests. Refusals are compared as
 * the sentences that sentenceFor makes from the progress and the error, so a stage set wrongly or
 * too late shows as the wrong sentence. Admitted requests are checked for the operation's row and
 * for the deadline chosen.
 */
#include "bridge/admission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brenvale {
namespace {

// One character of two bytes, to show that the length limit counts bytes and not characters.
const std::string twoByte = "\xC3\xA9";  // é

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ValidAction, TakesFixedAndDynamicIdentifiersOnly) {
  // The long rows sit on both sides of the 256-byte limit: "sound:" has 6 bytes, so 250 more just
  // fit and 251 do not; "stream-transform:" has 17, so 239 fit and 240 do not; 125 two-byte
  // characters after "sound:" make 256 again. The row with the NUL byte gives its length, 9,
  // because a plain literal would end at the NUL and pass as "sound:a".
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

// The sentence that admission refuses with, or nullopt when it admits the request.
std::optional<std::string_view> refusalOf(std::string_view mode, std::string_view op,
                                          std::string_view id) {
  // admit records the stage here as it goes, and the sentence is made from it afterwards, so the
  // same object must serve both calls.
  progress underWay;
  auto admitted = admit(mode, op, id, underWay);
  if (admitted) return std::nullopt;
  return sentenceFor(underWay, admitted.error());
}

TEST(Admit, TestsSelectionThenOperationThenAction) {
  struct refusal {
    std::string mode, op, id;
    std::optional<std::string_view> sentence;
  };
  const std::string_view selection = "Invalid installation selection.";
  const std::string_view request = "Unsupported request.";
  const std::string_view action = "Unsupported action.";
  // Rows with more than one fault fix the order of the tests: "nonsense" as both selection and
  // operation must be refused for the selection. An identifier given to "status" is refused as an
  // action, just as a missing one is for "action".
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
    EXPECT_EQ(refusalOf(c.mode, c.op, c.id), c.sentence);
  }
}

TEST(Admit, GivesTheOperationAndTheDeadlineOfItsExchange) {
  using std::chrono::seconds;
  struct admitted {
    std::string op, id;
    std::string_view method, path;
    seconds deadline;
  };
  // The last two rows hold the name of a 310-second action behind a dynamic prefix; the whole
  // identifier is what counts, so they keep the 12 seconds of the operation.
  const admitted cases[] = {
      {"status", "", "GET", "/v1/status", seconds(8)},
      {"action", "obs-clip", "POST", "/v1/action", seconds(310)},
      {"action", "obs-replay", "POST", "/v1/action", seconds(310)},
      {"action", "stop-effects", "POST", "/v1/action", seconds(12)},
      {"action", "pause-rewards", "POST", "/v1/action", seconds(12)},
      {"action", "sound-stop-all", "POST", "/v1/action", seconds(12)},
      {"action", "sound:obs-clip", "POST", "/v1/action", seconds(12)},
      {"action", "stream-transform:obs-replay", "POST", "/v1/action", seconds(12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + "|" + c.id);
    progress underWay;
    auto got = admit("development", c.op, c.id, underWay);
    // Ends the test at a refusal, since got is dereferenced from here on.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Selection, "development");
    EXPECT_EQ(got->Operation->Method, c.method);
    EXPECT_EQ(got->Operation->Path, c.path);
    EXPECT_EQ(got->ID, c.id);
    EXPECT_EQ(got->Deadline, c.deadline);
  }
}

}  // namespace
}  // namespace brenvale
