// The body of a 200 answer: read within its limit, decoded, and turned into the answer.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using BridgeResult = hostCase;

// A status request and an action request, with where they go and their deadlines.
struct askedFor {
  std::string name;
  std::string body;
  std::string target;
  std::chrono::milliseconds deadline;
};
const std::vector<askedFor> bothOperations = {
    {"status", statusRequest(), "/v1/status", 8s},
    {"action", actionRequest("stop-effects"), "/v1/action", 12s}};

std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST_F(BridgeResult, BodyUpToTheLimitIsDecodedAndOneByteMoreIsInvalid) {
  const auto exact = writeFile("bodies/exact.json",
                               padded(R"({"ok":true,"backend":"none","version":"9"})", 1048576));
  const auto over = writeFile("bodies/over.json",
                              padded(R"({"ok":true,"backend":"none","version":"9"})", 1048577));
  startBridge({{"/v1/status", {{"bodyFile", exact.string()}}},
               {"/v1/action", {{"bodyFile", over.string()}}}});
  EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer({.version = "9", .backend = "none"})));
  EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), refusal(sentence::invalidResponse)));

  startBridge({{"/v1/status", {{"bodyFile", over.string()}}},
               {"/v1/action", {{"bodyFile", exact.string()}}}});
  EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::invalidResponse)));
  EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), success(sentence::actionConfirmed)));
}

TEST_F(BridgeResult, EndlessBodyIsInvalidWellBeforeTheDeadline) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    startBridge({{"/v1/status", {{"endless", true}, {"chunked", chunked}}},
                 {"/v1/action", {{"endless", true}, {"chunked", chunked}}}});
    for (const askedFor& request : bothOperations) {
      SCOPED_TRACE(request.name);
      const childOutcome outcome = ask(request.body);
      EXPECT_TRUE(answered(outcome, refusal(sentence::invalidResponse)));
      EXPECT_TRUE(endedWellBefore(outcome, request.deadline, bridge->receivedAt(request.target)));
    }
  }
}

TEST_F(BridgeResult, BodyBrokenOffByTheBridgeIsInvalid) {
  const boost::json::object cut{
      {"raw", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"ok\":true"}};
  const boost::json::object cutChunk{{"raw",
                                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
                                      "chunked\r\nConnection: close\r\n\r\n40\r\n{\"ok\":true}"}};
  for (const auto& fault : {cut, cutChunk}) {
    SCOPED_TRACE(boost::json::serialize(fault));
    startBridge({{"/v1/status", fault}, {"/v1/action", fault}});
    for (const askedFor& request : bothOperations) {
      SCOPED_TRACE(request.name);
      EXPECT_TRUE(answered(ask(request.body), refusal(sentence::invalidResponse)));
    }
  }
}

TEST_F(BridgeResult, BodyThatIsNotOneResultObjectIsInvalid) {
  const std::vector<std::string> bodies = {
      "",
      "   ",
      "[]",
      R"([{"ok":true}])",
      R"("ok")",
      "true",
      "1",
      R"({"ok":true}{})",
      R"({"ok":true} x)",
      R"({"ok":true)",
      R"({"ok":"true"})",
      R"({"ok":1})",
      R"({"ok":true,"error":5})",
      R"({"ok":true,"actions":{}})",
      R"({"ok":true,"soundpads":[{"id":1,"label":"x"}]})",
      R"({"ok":true,"shield":"no"})",
      "<html>busy</html>",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(printable(body));
    startBridge({{"/v1/status", bodyAnswer(body)}, {"/v1/action", bodyAnswer(body)}});
    for (const askedFor& request : bothOperations) {
      SCOPED_TRACE(request.name);
      EXPECT_TRUE(answered(ask(request.body), refusal(sentence::invalidResponse)));
    }
  }
}

TEST_F(BridgeResult, ResultWithoutOkIsNotConfirmed) {
  for (const std::string body : {"{}", "null", " null\r\n", R"({"ok":false})", R"({"ok":null})",
                                 R"({"OK":false,"error":null})"}) {
    SCOPED_TRACE(body);
    startBridge({{"/v1/status", bodyAnswer(body)}, {"/v1/action", bodyAnswer(body)}});
    for (const askedFor& request : bothOperations) {
      SCOPED_TRACE(request.name);
      EXPECT_TRUE(answered(ask(request.body), refusal(sentence::actionNotConfirmed)));
    }
  }
}

TEST_F(BridgeResult, RefusalByTheApplicationGetsTheSentenceOfItsKeyword) {
  const std::vector<std::pair<std::string, std::string_view>> rows = {
      {"Replay buffer OFFLINE", sentence::offline},
      {"Stream offline, automation paused", sentence::offline},
      {"Shield mode active", sentence::shieldMode},
      {"Automation Paused by the streamer", sentence::automationPaused},
      {"Clip on cooldown (12 s)", sentence::cooldown},
      {"Rate limit reached", sentence::cooldown},
      {"Rate-limit reached", sentence::actionNotConfirmed},
      {"Busy saving the replay", sentence::busy},
      {"Capture timed out", sentence::resultUnconfirmed},
      {"Capture timedout", sentence::actionNotConfirmed},
      {"Timed out writing the replay", sentence::resultUnconfirmed},
      {"Replay buffer not running", sentence::replayUnavailable},
      {"Unknown action", sentence::actionNotConfirmed},
      {"", sentence::actionNotConfirmed},
      // Lower-cased beyond A to Z: U+0130 becomes i.
      {"\u0130NSTANT REPLAY SH\u0130ELD", sentence::shieldMode},
  };
  boost::json::object byID;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    byID["sound:case" + std::to_string(i)] = bodyAnswer(
        boost::json::serialize(boost::json::object{{"ok", false}, {"error", rows[i].first}}));
  }
  startBridge({{"/v1/action", {{"byId", byID}}}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_TRUE(
        answered(ask(actionRequest("sound:case" + std::to_string(i))), refusal(rows[i].second)));
  }
}

TEST_F(BridgeResult, StatusRefusedByTheApplicationGetsTheWordingAndNoRecord) {
  startBridge(
      {{"/v1/status",
        bodyAnswer(R"({"ok":false,"error":"Bridge busy","version":"2","backend":"obs"})")}});
  EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::busy)));
  EXPECT_TRUE(bridge->requestsTo("/v1/obs-status").empty());
}

TEST_F(BridgeResult, ActionConfirmationLooksAtOkAlone) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"ok":true})", success(sentence::actionConfirmed)},
      {R"({"ok":true,"clipId":"c-17","took":{"ms":12},"error":"ignored offline"})",
       success(sentence::actionConfirmed)},
      {R"({"OK":true,"Version":"1"})", success(sentence::actionConfirmed)},
      {R"({"ok":false,"ok":true})", success(sentence::actionConfirmed)},
      {R"({"ok":true,"version":2})", refusal(sentence::invalidResponse)},
      {R"({"ok":true,"backend":false})", refusal(sentence::invalidResponse)},
  };
  for (const auto& [body, expected] : rows) {
    SCOPED_TRACE(body);
    startBridge({{"/v1/action", bodyAnswer(body)}});
    EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), expected));
  }
}

TEST_F(BridgeResult, ChunkedAndCloseDelimitedBodiesAreRead) {
  const std::string result = R"({"ok":true,"version":"3.1","backend":"none","paused":true})";
  const expectedStatus expected{.version = "3.1", .backend = "none", .paused = true};
  for (const std::string framing : {"chunked", "noContentLength"}) {
    SCOPED_TRACE(framing);
    startBridge({{"/v1/status", bodyAnswer(result, {{framing, true}})},
                 {"/v1/action", bodyAnswer(R"({"ok":true})", {{framing, true}})}});
    EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer(expected)));
    EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), success(sentence::actionConfirmed)));
  }
  // A chunked body of many chunks, just within the limit.
  const auto big = writeFile("bodies/big.json", padded(result, 1048576));
  startBridge({{"/v1/status", {{"bodyFile", big.string()}, {"chunked", true}}}});
  EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer(expected)));
}

}  // namespace
}  // namespace brenvale::blackbox
