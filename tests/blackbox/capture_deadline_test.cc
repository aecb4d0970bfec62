// The capture actions' deadline of 310 s. Takes over five minutes.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using CaptureDeadline = hostCase;

TEST_F(CaptureDeadline, SilentBridgeEndsObsClipAfter310Seconds) {
  startBridge({{"/v1/action", {{"silent", true}}}});
  const childOutcome outcome = ask(actionRequest("obs-clip"), {.limit = 340s});
  EXPECT_TRUE(answered(outcome, refusal(sentence::actionUnconfirmed)));
  EXPECT_TRUE(endedNear(outcome, 310s, bridge->receivedAt("/v1/action")));
}

}  // namespace
}  // namespace brenvale::blackbox
