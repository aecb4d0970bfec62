// The one request to the bridge: no answer, and the status codes that the host tells apart.

#include "tests/blackbox/host_case.h"
#include "tests/blackbox/loopback.h"

namespace brenvale::blackbox {
namespace {

using Exchange = hostCase;

const std::string trap = "http://127.0.0.1:{port}/trap";

// A status request and an action request.
struct askedFor {
  std::string name;
  std::string body;
};
const std::vector<askedFor> bothOperations = {{"status", statusRequest()},
                                              {"action", actionRequest("stop-effects")}};

TEST_F(Exchange, NothingListeningIsNotReachableOrUnconfirmed) {
  const refusingPort nothing;
  ASSERT_NE(nothing.port(), 0);
  writeDescriptor("public", descriptorText(nothing.port()));
  EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::notReachable)));
  EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), refusal(sentence::actionUnconfirmed)));
  EXPECT_TRUE(answered(ask(actionRequest("obs-clip")), refusal(sentence::actionUnconfirmed)));
}

TEST_F(Exchange, AnswerThatIsNotHttpIsNotReachableOrUnconfirmed) {
  const std::vector<std::pair<std::string, boost::json::object>> faults = {
      {"closed without answer", {{"closeWithoutAnswer", true}}},
      {"garbage", {{"raw", "garbage\r\n\r\n"}}},
      {"binary", {{"rawHex", "00ff00ff0d0a0d0a"}}},
      {"broken status line", {{"raw", "HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\n{}"}}},
      {"head cut short", {{"raw", "HTTP/1.1 200 OK\r\nContent-Le"}}},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    startBridge({{"/v1/status", fault}, {"/v1/action", fault}});
    EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::notReachable)));
    EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), refusal(sentence::actionUnconfirmed)));
  }
}

TEST_F(Exchange, RedirectIsNotFollowedAndNotConfirmed) {
  for (const unsigned code : {301u, 302u, 307u, 308u}) {
    SCOPED_TRACE(code);
    const boost::json::object redirect{{"status", code}, {"headers", {{"Location", trap}}}};
    startBridge({{"/v1/status", redirect}, {"/v1/action", redirect}});
    for (const askedFor& request : bothOperations) {
      SCOPED_TRACE(request.name);
      EXPECT_TRUE(answered(ask(request.body), refusal(sentence::notConfirmed)));
    }
    EXPECT_TRUE(bridge->requestsTo("/trap").empty());
    EXPECT_EQ(bridge->requests().size(), 2u);
  }
}

TEST_F(Exchange, StatusCodeChoosesTheSentence) {
  const std::vector<std::pair<unsigned, std::string_view>> codes = {
      {201, sentence::notConfirmed}, {202, sentence::notConfirmed}, {204, sentence::notConfirmed},
      {400, sentence::notConfirmed}, {401, sentence::notConfirmed}, {404, sentence::notConfirmed},
      {500, sentence::notConfirmed}, {503, sentence::notConfirmed}, {403, sentence::sessionExpired},
      {429, sentence::busy},
  };
  for (const auto& [code, expected] : codes) {
    SCOPED_TRACE(code);
    // A body that would be a good result for 200: only the code counts.
    const boost::json::object answer{{"status", code}, {"body", R"({"ok":true})"}};
    startBridge({{"/v1/status", answer}, {"/v1/action", answer}});
    for (const askedFor& request : bothOperations) {
      SCOPED_TRACE(request.name);
      EXPECT_TRUE(answered(ask(request.body), refusal(expected)));
    }
  }
}

TEST_F(Exchange, TokenRefusedByTheBridgeIsSessionExpired) {
  startBridge({}, {.writeDescriptor = false});
  writeDescriptor("public", descriptorText(bridge->port(), std::string(64, 'e')));
  for (const askedFor& request : bothOperations) {
    SCOPED_TRACE(request.name);
    EXPECT_TRUE(answered(ask(request.body), refusal(sentence::sessionExpired)));
  }
  ASSERT_EQ(bridge->requests().size(), 2u);
  EXPECT_EQ(bridge->requests()[0].at("tokenValid"), false);
}

TEST_F(Exchange, BodyOfAnAnswerOtherThan200IsNotRead) {
  // An endless body after 500: reading it would hold the run until its deadline.
  startBridge({{"/v1/status", {{"status", 500}, {"endless", true}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, refusal(sentence::notConfirmed)));
  EXPECT_TRUE(endedWellBefore(outcome, 8s, bridge->receivedAt("/v1/status")));
}

}  // namespace
}  // namespace brenvale::blackbox
