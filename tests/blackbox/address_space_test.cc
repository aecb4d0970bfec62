// Short of memory: under an address-space limit from 4 MiB up, every run still ends with one
// frame, exit status 0 and nothing on stderr. The answer is the one given without a limit, or
// the sentence of the stage that ran short, and more memory never ends a run in an earlier stage.

#include "tests/blackbox/host_case.h"
#include "tests/support/sanitizers.h"

namespace brenvale::blackbox {
namespace {

constexpr std::size_t mebibyte = 1 << 20;

// The sentences of a run cut short, stage by stage in the order the stages run, for an
// operation whose unanswered exchange gets `unanswered`.
std::vector<std::string> stageAnswers(std::string_view unanswered) {
  return {refusal(sentence::notRegistered),      refusal(sentence::invalidRequest),
          refusal(sentence::noProfile),          refusal(sentence::invalidSelection),
          refusal(sentence::unsupportedRequest), refusal(sentence::unsupportedAction),
          refusal(sentence::padlinkOff),         refusal(unanswered),
          refusal(sentence::invalidResponse)};
}

class limitedRuns {
 public:
  // The answers a run may give, earliest stage first; the last is the whole answer.
  explicit limitedRuns(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  // Checks one run under `limit` bytes.
  void check(const childOutcome& outcome, std::size_t limit) {
    SCOPED_TRACE(::testing::Message() << limit / 1024 << " KiB of address space");
    std::string problem;
    const auto frame = splitResponse(outcome.Out, &problem);
    ASSERT_TRUE(outcome.Exited && outcome.ExitStatus == 0 && outcome.Err.empty() && frame)
        << problem << "\n  " << outcome.describe();
    const auto found = std::ranges::find(answers_, frame->body);
    ASSERT_NE(found, answers_.end())
        << "neither the answer nor a stage's sentence: " << printable(frame->body);
    const auto stage = static_cast<std::size_t>(found - answers_.begin());
    EXPECT_GE(stage, reached_) << "ended in an earlier stage than with less memory";
    reached_ = std::max(reached_, stage);
  }

 private:
  std::vector<std::string> answers_;
  std::size_t reached_ = 0;
};

// Every limit from 4 MiB to 12 MiB in steps of 512 KiB.
std::vector<std::size_t> limits() {
  std::vector<std::size_t> all;
  for (std::size_t limit = 4 * mebibyte; limit <= 12 * mebibyte; limit += mebibyte / 2)
    all.push_back(limit);
  return all;
}

class AddressSpaceLimit : public hostCase {
 protected:
  void SetUp() override {
    hostCase::SetUp();
    if (hostLaunch::current().viaLauncher())
      GTEST_SKIP() << "an address-space limit is a limit of the Linux program";
#if BRENVALE_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
  }

  // The request under every limit, against whatever the case has set up.
  void askUnderEveryLimit(const std::string& request, std::string_view unanswered,
                          const hostCall& call = {}) {
    const childOutcome unlimited = ask(request, call);
    std::string problem;
    const auto whole = splitResponse(unlimited.Out, &problem);
    ASSERT_TRUE(whole) << problem;
    std::vector<std::string> answers = stageAnswers(unanswered);
    answers.push_back(whole->body);
    limitedRuns runs(std::move(answers));
    for (const std::size_t limit : limits()) {
      hostCall limited = call;
      limited.addressSpaceLimit = limit;
      runs.check(ask(request, limited), limit);
    }
  }
};

TEST_F(AddressSpaceLimit, RefusedCallerIsStillRefused) {
  const std::string other = "chrome-extension://" + std::string(32, 'b') + "/";
  for (const std::size_t limit : limits()) {
    SCOPED_TRACE(::testing::Message() << limit / 1024 << " KiB of address space");
    EXPECT_TRUE(answered(
        ask(statusRequest(), {.args = std::vector<std::string>{other}, .addressSpaceLimit = limit}),
        refusal(sentence::notRegistered)));
  }
}

TEST_F(AddressSpaceLimit, StatusGivesItsAnswerOrTheSentenceOfItsStage) {
  startBridge({}, {.live = true});
  askUnderEveryLimit(statusRequest(), sentence::notReachable);
}

TEST_F(AddressSpaceLimit, ActionGivesItsAnswerOrTheSentenceOfItsStage) {
  startBridge();
  askUnderEveryLimit(actionRequest("stop-effects"), sentence::actionUnconfirmed);
}

// An answer near the body limit with a catalogue of 20000 entries: a run that cannot hold it
// must still answer for the stage it was in.
TEST_F(AddressSpaceLimit, LargeStatusAnswerGivesItsAnswerOrTheSentenceOfItsStage) {
  std::string body = R"({"ok":true,"version":"7","backend":"obs","actions":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) body += ',';
    body += R"({"id":"stream-transform:t)" + std::to_string(i) + R"(","label":"T)" +
            std::to_string(i) + R"("})";
  }
  body += "]}";
  ASSERT_LE(body.size(), mebibyte);
  startBridge({{"/v1/status", {{"bodyFile", writeFile("bodies/large.json", body).string()}}}});
  askUnderEveryLimit(statusRequest(), sentence::notReachable);
}

}  // namespace
}  // namespace brenvale::blackbox
