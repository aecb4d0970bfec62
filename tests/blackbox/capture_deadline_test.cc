// The capture actions' deadline of 310 s. Takes over five minutes; one case for each action, so
// that ctest waits for both at once.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

class CaptureDeadline : public hostCase {
 protected:
  // A silent bridge: the capture is unconfirmed once its 310 s have passed, not sooner.
  void expectUnconfirmedAfter310Seconds(std::string_view id) {
    startBridge({{"/v1/action", {{"silent", true}}}});
    const childOutcome outcome = ask(actionRequest(id), {.limit = 340s});
    EXPECT_TRUE(answered(outcome, refusal(sentence::actionUnconfirmed)));
    EXPECT_TRUE(endedNear(outcome, 310s, bridge->receivedAt("/v1/action")));
  }
};

TEST_F(CaptureDeadline, SilentBridgeEndsObsClipAfter310Seconds) {
  expectUnconfirmedAfter310Seconds("obs-clip");
}

TEST_F(CaptureDeadline, SilentBridgeEndsObsReplayAfter310Seconds) {
  expectUnconfirmedAfter310Seconds("obs-replay");
}

}  // namespace
}  // namespace brenvale::blackbox
