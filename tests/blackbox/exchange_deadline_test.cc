// Deadlines of the exchange: 8 s for a status, 12 s for most actions. Slow: 8 to 14 s a case.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using ExchangeDeadline = hostCase;

TEST_F(ExchangeDeadline, SilentBridgeEndsStatusAfter8Seconds) {
  startBridge({{"/v1/status", {{"silent", true}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, refusal(sentence::notReachable)));
  EXPECT_TRUE(endedNear(outcome, 8s, bridge->receivedAt("/v1/status")));
}

TEST_F(ExchangeDeadline, SilentBridgeEndsStopEffectsAfter12Seconds) {
  startBridge({{"/v1/action", {{"silent", true}}}});
  const childOutcome outcome = ask(actionRequest("stop-effects"));
  EXPECT_TRUE(answered(outcome, refusal(sentence::actionUnconfirmed)));
  EXPECT_TRUE(endedNear(outcome, 12s, bridge->receivedAt("/v1/action")));
}

TEST_F(ExchangeDeadline, SilentBridgeEndsDynamicActionAfter12Seconds) {
  startBridge({{"/v1/action", {{"silent", true}}}});
  const childOutcome outcome = ask(actionRequest("stream-transform:mirror"));
  EXPECT_TRUE(answered(outcome, refusal(sentence::actionUnconfirmed)));
  EXPECT_TRUE(endedNear(outcome, 12s, bridge->receivedAt("/v1/action")));
}

TEST_F(ExchangeDeadline, ObsClipAnsweredAfter13SecondsIsConfirmed) {
  startBridge({{"/v1/action", {{"byId", {{"obs-clip", {{"delayMs", 13000}}}}}}}});
  const childOutcome outcome = ask(actionRequest("obs-clip"));
  EXPECT_TRUE(answered(outcome, success(sentence::actionConfirmed)));
  EXPECT_GE(outcome.Elapsed, 12.5s);
}

TEST_F(ExchangeDeadline, ObsReplayAnsweredAfter13SecondsIsConfirmed) {
  startBridge({{"/v1/action", {{"byId", {{"obs-replay", {{"delayMs", 13000}}}}}}}});
  const childOutcome outcome = ask(actionRequest("obs-replay"));
  EXPECT_TRUE(answered(outcome, success(sentence::actionConfirmed)));
  EXPECT_GE(outcome.Elapsed, 12.5s);
}

TEST_F(ExchangeDeadline, StatusAnsweredJustInsideItsDeadlineIsRead) {
  startBridge({{"/v1/status", {{"delayMs", 6500}, {"body", R"({"ok":true})"}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, connectedAnswer({})));
  EXPECT_GE(outcome.Elapsed, 6s);
}

// The probe's 3 seconds are its own: a late status answer leaves it neither less nor more. With
// the status answered 1 s before its deadline, a probe answered 1 s before its own is read.
TEST_F(ExchangeDeadline, ProbeAfterALateStatusAnswerHasItsOwnThreeSeconds) {
  startBridge({{"/v1/status", {{"delayMs", 7000}, {"body", R"({"ok":true,"backend":"obs"})"}}},
               {"/v1/obs-status", {{"delayMs", 2000}, {"body", R"({"ok":true,"stream":true})"}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, connectedAnswer({.backend = "obs", .broadcastState = "live"})));
  EXPECT_GE(outcome.Elapsed, 9s);
}

TEST_F(ExchangeDeadline, SilentProbeAfterALateStatusAnswerEndsThreeSecondsLater) {
  startBridge({{"/v1/status", {{"delayMs", 6500}, {"body", R"({"ok":true,"backend":"studio"})"}}},
               {"/v1/obs-status", {{"silent", true}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, connectedAnswer({.backend = "studio"})));
  EXPECT_TRUE(endedNear(outcome, 9500ms, bridge->receivedAt("/v1/status")));
}

TEST_F(ExchangeDeadline, BodyStallingMidwayIsInvalidAfterTheStatusDeadline) {
  startBridge({{"/v1/status", {{"stallAfter", 6}, {"body", R"({"ok":true,"version":"1"})"}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, refusal(sentence::invalidResponse)));
  EXPECT_TRUE(endedNear(outcome, 8s, bridge->receivedAt("/v1/status")));
}

TEST_F(ExchangeDeadline, BodyStallingMidwayIsInvalidAfterTheActionDeadline) {
  startBridge({{"/v1/action", {{"stallAfter", 6}, {"body", R"({"ok":true})"}}}});
  const childOutcome outcome = ask(actionRequest("sound-stop-all"));
  EXPECT_TRUE(answered(outcome, refusal(sentence::invalidResponse)));
  EXPECT_TRUE(endedNear(outcome, 12s, bridge->receivedAt("/v1/action")));
}

}  // namespace
}  // namespace brenvale::blackbox
