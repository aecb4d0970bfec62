#include "bridge/outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "channel/frame.h"
#include "channel/messages.h"
#include "tests/support/fake_streams.h"

namespace brenvale {
namespace {

constexpr stage allStages[] = {
    stage::caller,    stage::request, stage::profile,    stage::selection,
    stage::operation, stage::action,  stage::descriptor, stage::exchange,
    stage::answer,    stage::report,  stage::response,
};

progress progressAt(stage at, std::string_view unanswered = {}) {
  progress underWay;
  underWay.Stage = at;
  underWay.Unanswered = unanswered;
  return underWay;
}

std::string_view sentence(stage at, failure what, std::string_view unanswered = {},
                          std::string text = {}) {
  return sentenceFor(progressAt(at, unanswered), fail(what, std::move(text)));
}

TEST(SentenceFor, ChoosesByStageAndThenByWhatFailed) {
  struct row {
    stage at;
    failure what;
    std::string_view expected;
  };
  const row cases[] = {
      {stage::caller, failure::refused, messages::notRegistered},
      {stage::caller, failure::notFound, messages::notRegistered},
      {stage::request, failure::invalidSize, messages::invalidRequest},
      {stage::request, failure::trailingInput, messages::invalidRequest},
      {stage::profile, failure::notFound, messages::profileUnavailable},
      {stage::selection, failure::refused, messages::invalidSelection},
      {stage::operation, failure::refused, messages::unsupportedRequest},
      {stage::action, failure::refused, messages::unsupportedAction},
      // A descriptor that cannot be read is missing; one that can is broken.
      {stage::descriptor, failure::notFound, messages::padlinkOff},
      {stage::descriptor, failure::unreadable, messages::padlinkOff},
      {stage::descriptor, failure::tooLarge, messages::padlinkOff},
      {stage::descriptor, failure::malformed, messages::invalidConnection},
      {stage::descriptor, failure::trailingInput, messages::invalidConnection},
      {stage::descriptor, failure::invalidValue, messages::invalidConnection},
      {stage::exchange, failure::invalidValue, messages::invalidLocalRequest},
      {stage::exchange, failure::denied, messages::sessionExpired},
      {stage::exchange, failure::busy, messages::busy},
      {stage::exchange, failure::unconfirmed, messages::notConfirmed},
      {stage::answer, failure::tooLarge, messages::invalidResponse},
      {stage::answer, failure::malformed, messages::invalidResponse},
      {stage::answer, failure::unreadable, messages::invalidResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.at) * 100 + static_cast<int>(c.what));
    EXPECT_EQ(sentence(c.at, c.what), c.expected);
  }
}

TEST(SentenceFor, ABridgeWithoutAnswerGetsTheOperationsOwnSentence) {
  for (const failure what : {failure::unreachable, failure::outOfMemory}) {
    EXPECT_EQ(sentence(stage::exchange, what, messages::actionUnconfirmed),
              messages::actionUnconfirmed);
    EXPECT_EQ(sentence(stage::exchange, what, messages::notReachable), messages::notReachable);
  }
}

TEST(SentenceFor, WordsTheApplicationsRefusalByItsText) {
  EXPECT_EQ(sentence(stage::answer, failure::refused, {}, "Shield mode on"), messages::shieldMode);
  EXPECT_EQ(sentence(stage::answer, failure::refused, {}, ""), messages::actionNotConfirmed);
}

TEST(LastResort, EveryStageAnswersWithOneValidFrameOfItsSentence) {
  for (const std::string_view unanswered : {messages::notReachable, messages::actionUnconfirmed}) {
    for (const stage at : allStages) {
      SCOPED_TRACE(static_cast<int>(at));
      const progress underWay = progressAt(at, unanswered);
      const lastResort answer = lastResortAnswer(underWay);
      EXPECT_FALSE(answer.OK);
      EXPECT_EQ(answer.Message, sentenceFor(underWay, fail(failure::unexpected, {})));

      // Byte for byte what the response writer makes of the same answer.
      std::array<char, 512> buffer;
      const auto frame = lastResortFrame(answer.OK, answer.Message, buffer);
      testing::recordingSink written;
      ASSERT_TRUE(writeResponse(written, false, answer.Message, std::nullopt));
      EXPECT_EQ(std::string(frame.begin(), frame.end()), written.all());
    }
  }
}

TEST(LastResort, GivesASettledOutcomeAsItIs) {
  progress settled = progressAt(stage::response);
  settled.Settled = true;
  settled.OK = true;
  settled.Message = messages::actionConfirmed;
  const lastResort answer = lastResortAnswer(settled);
  EXPECT_TRUE(answer.OK);
  EXPECT_EQ(answer.Message, messages::actionConfirmed);
  std::array<char, 512> buffer;
  const auto frame = lastResortFrame(answer.OK, answer.Message, buffer);
  EXPECT_EQ(std::string(frame.begin(), frame.end()),
            testing::frame(R"({"ok":true,"message":"Action confirmed by Brenvale."})"));

  std::array<char, 20> tooSmall;
  EXPECT_TRUE(lastResortFrame(false, messages::invalidRequest, tooSmall).empty());
}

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

}  // namespace
}  // namespace brenvale
