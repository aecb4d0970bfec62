#include "tools/bridge-standin/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale::standin {
namespace {

const std::string token(64, 'c');
const std::string bearer = "Bearer " + token;
constexpr std::uint16_t port = 4321;

std::string bodyOf(const answerPlan& plan) {
  std::string out(static_cast<std::size_t>(plan.Body.size()), '\0');
  if (!out.empty()) copyBody(plan.Body, 0, out);
  return out;
}

std::string plainHead(const std::string& statusLine, std::size_t length) {
  return "HTTP/1.1 " + statusLine +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

struct fixture {
  statusDocument status;
  scenario faults;
  answerContext context;

  explicit fixture(std::string_view scenarioText = "{}", bool live = false)
      : status(*readStatus(std::string(sampleStatus()))),
        faults(*parseScenario(scenarioText, "/")),
        context{&status, &faults, token, port, live} {}

  answerPlan plan(std::string method, std::string target, std::vector<headerField> headers,
                  std::string body = "") const {
    return planAnswer(
        httpRequest{std::move(method), std::move(target), 11, std::move(headers), std::move(body)},
        context);
  }
};

TEST(AnswerTest, NormalAnswers) {
  const std::vector<headerField> good = {{"Host", "127.0.0.1"}, {"Authorization", bearer}};
  const std::string unknown = R"({"ok":false,"error":"Unknown action"})";
  struct routeCase {
    std::string Method, Target;
    std::vector<headerField> Headers;
    std::string Body;
    std::string StatusLine;
    std::string AnswerBody;
  };
  const std::vector<routeCase> cases = {
      {"GET", "/v1/status", good, "", "200 OK", std::string(sampleStatus())},
      {"GET", "/v1/status?fresh=1", good, "", "200 OK", std::string(sampleStatus())},
      {"GET", "/v1/obs-status", good, "", "200 OK", R"({"ok":true,"stream":false})"},
      {"POST", "/v1/action", good, R"({"id":"obs-clip"})", "200 OK", R"({"ok":true})"},
      {"POST", "/v1/action", good, R"({"id":"sound-stop-all","extra":1})", "200 OK",
       R"({"ok":true})"},
      {"POST", "/v1/action", good, R"({"id":"stream-transform:mirror"})", "200 OK",
       R"({"ok":true})"},
      {"POST", "/v1/action", good, R"({"id":"sound:airhorn"})", "200 OK", R"({"ok":true})"},
      {"POST", "/v1/action", good, R"({"id":"sound:kazoo"})", "200 OK", unknown},
      {"POST", "/v1/action", good, R"({"id":5})", "400 Bad Request",
       R"({"ok":false,"error":"Bad Request"})"},
      {"POST", "/v1/action", good, R"(["obs-clip"])", "400 Bad Request",
       R"({"ok":false,"error":"Bad Request"})"},
      {"POST", "/v1/action", good, "{", "400 Bad Request", R"({"ok":false,"error":"Bad Request"})"},
      {"GET", "/v2/status", good, "", "404 Not Found", R"({"ok":false,"error":"Not Found"})"},
  };
  fixture f;
  for (const routeCase& c : cases) {
    answerPlan plan = f.plan(c.Method, c.Target, c.Headers, c.Body);
    SCOPED_TRACE(c.Method + " " + c.Target + " " + c.Body);
    EXPECT_EQ(plan.Kind, answerKind::respond);
    EXPECT_EQ(plan.Head, plainHead(c.StatusLine, c.AnswerBody.size()));
    EXPECT_EQ(bodyOf(plan), c.AnswerBody);
  }

  answerPlan wrongMethod = f.plan("POST", "/v1/status", good);
  EXPECT_EQ(
      wrongMethod.Head,
      "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\nContent-Length: 41\r\n"
      "Connection: close\r\nAllow: GET\r\n\r\n");
  EXPECT_EQ(fixture("{}", true).plan("GET", "/v1/obs-status", good).Body.Unit,
            R"({"ok":true,"stream":true})");
}

TEST(AnswerTest, TokenIsCheckedFirst) {
  const std::vector<std::vector<headerField>> refused = {
      {},
      {{"Authorization", "Bearer " + std::string(64, 'd')}},
      {{"Authorization", "bearer " + token}},
      {{"Authorization", bearer + " "}},
      {{"Authorization", token}},
      {{"Authorization", bearer}, {"authorization", bearer}},
  };
  fixture f(R"({"/v1/status": {"status": 500}})");
  for (const auto& headers : refused) {
    for (const char* target : {"/v1/status", "/v1/obs-status", "/nowhere"}) {
      answerPlan plan = f.plan("GET", target, headers);
      EXPECT_EQ(plan.Head, plainHead("403 Forbidden", 32)) << target;
      EXPECT_EQ(bodyOf(plan), R"({"ok":false,"error":"Forbidden"})");
    }
  }
  EXPECT_EQ(f.plan("GET", "/v1/status", {{"AUTHORIZATION", bearer}}).Summary, "500");
}

TEST(AnswerTest, BehavioursShapeTheAnswer) {
  const std::vector<headerField> good = {{"Authorization", bearer}};
  const std::string sample(sampleStatus());
  struct behaviourCase {
    std::string ScenarioText;
    std::string Method, Target, Body;
    std::string Head;
    std::string AnswerBody;
  };
  const std::vector<behaviourCase> cases = {
      {R"({"/v1/status": {"status": 429}})", "GET", "/v1/status", "",
       plainHead("429 Too Many Requests", 40), R"({"ok":false,"error":"Too Many Requests"})"},
      {R"({"/v1/status": {"status": 503, "reason": "Busy"}})", "GET", "/v1/status", "",
       plainHead("503 Busy", 27), R"({"ok":false,"error":"Busy"})"},
      {R"({"/v1/status": {"status": 599}})", "GET", "/v1/status", "", plainHead("599 Unknown", 30),
       R"({"ok":false,"error":"Unknown"})"},
      {R"({"/v1/status": {"delayMs": 20}})", "GET", "/v1/status", "",
       plainHead("200 OK", sample.size()), sample},
      {R"({"/v1/status": {"bodyHex": "ff00"}})", "GET", "/v1/status", "", plainHead("200 OK", 2),
       std::string("\xff\x00", 2)},
      {R"({"/v1/status": {"repeat": {"text": "ab", "count": 3}}})", "GET", "/v1/status", "",
       plainHead("200 OK", 6), "ababab"},
      {R"({"/v1/action": {"status": 200}})", "POST", "/v1/action", R"({"id":"sound:kazoo"})",
       plainHead("200 OK", 37), R"({"ok":false,"error":"Unknown action"})"},
      {R"({"/v1/action": {"byId": {"obs-clip": {"status": 500, "body": "{\"ok\":false,\"error\":\"No replay\"}"}}}})",
       "POST", "/v1/action", R"({"id":"obs-clip"})", plainHead("500 Internal Server Error", 32),
       R"({"ok":false,"error":"No replay"})"},
      {R"({"/v1/action": {"byId": {"obs-clip": {"status": 500}}}})", "POST", "/v1/action",
       R"({"id":"obs-replay"})", plainHead("200 OK", 11), R"({"ok":true})"},
      {R"({"/v1/status": {"status": 302, "ignoreToken": true,
                          "headers": {"Location": "http://127.0.0.1:{port}/trap",
                                      "Content-Type": null, "Connection": "keep-alive"}}})",
       "GET", "/v1/status", "",
       "HTTP/1.1 302 Found\r\nContent-Length: 28\r\nLocation: http://127.0.0.1:4321/trap\r\n"
       "Connection: keep-alive\r\n\r\n",
       R"({"ok":false,"error":"Found"})"},
      {R"({"/v1/status": {"chunked": true, "body": "{}"}})", "GET", "/v1/status", "",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n",
       "{}"},
      {R"({"/v1/status": {"noContentLength": true, "body": "{}"}})", "GET", "/v1/status", "",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", "{}"},
  };
  for (const behaviourCase& c : cases) {
    SCOPED_TRACE(c.ScenarioText);
    fixture f(c.ScenarioText);
    const bool tokenIgnored = c.ScenarioText.find("ignoreToken") != std::string::npos;
    std::vector<headerField> headers = tokenIgnored ? std::vector<headerField>{} : good;
    answerPlan plan = f.plan(c.Method, c.Target, headers, c.Body);
    EXPECT_EQ(plan.Kind, answerKind::respond);
    EXPECT_EQ(plan.Head, c.Head);
    EXPECT_EQ(bodyOf(plan), c.AnswerBody);
    EXPECT_FALSE(plan.Endless);
    EXPECT_FALSE(plan.StallAfter);
  }
}

TEST(AnswerTest, FaultsThatBreakTheExchange) {
  const std::vector<headerField> good = {{"Authorization", bearer}};
  fixture f(R"({
    "/v1/status": {"stallAfter": 4, "delayMs": 30},
    "/v1/obs-status": {"endless": true},
    "/v1/action": {"byId": {
      "obs-clip": {"endless": true, "chunked": true, "status": 206, "repeat": {"text": "ab"}},
      "stop-effects": {"silent": true},
      "pause-rewards": {"closeWithoutAnswer": true},
      "sound-stop-all": {"rawHex": "48545450ff"}}}
  })");
  const auto action = [&](std::string_view id, const std::vector<headerField>& headers) {
    return f.plan("POST", "/v1/action", headers, R"({"id":")" + std::string(id) + R"("})");
  };

  answerPlan stall = f.plan("GET", "/v1/status", good);
  EXPECT_EQ(stall.Head, plainHead("200 OK", sampleStatus().size()));
  EXPECT_EQ(stall.StallAfter, 4u);
  EXPECT_EQ(stall.Delay.count(), 30);

  answerPlan endless = f.plan("GET", "/v1/obs-status", good);
  EXPECT_TRUE(endless.Endless);
  EXPECT_EQ(endless.Head, plainHead("200 OK", 1'000'000'000'000));
  EXPECT_EQ(endless.Body.Unit, " ");

  answerPlan chunkedEndless = action("obs-clip", good);
  EXPECT_TRUE(chunkedEndless.Endless);
  EXPECT_EQ(chunkedEndless.Framing, bodyFraming::chunked);
  EXPECT_EQ(chunkedEndless.Body.Unit, "ab");
  EXPECT_TRUE(chunkedEndless.Head.starts_with("HTTP/1.1 206 Partial Content\r\n"));
  EXPECT_EQ(chunkedEndless.Head.find("Content-Length"), std::string::npos);

  EXPECT_EQ(action("stop-effects", good).Kind, answerKind::silent);
  EXPECT_EQ(action("pause-rewards", good).Kind, answerKind::closeWithoutAnswer);
  answerPlan raw = action("sound-stop-all", good);
  EXPECT_EQ(raw.Kind, answerKind::raw);
  ASSERT_EQ(raw.Raw.Pieces.size(), 1u);
  EXPECT_EQ(raw.Raw.Pieces[0].Unit, "HTTP\xff");
  // Without the token every one of them is a plain 403.
  EXPECT_EQ(action("stop-effects", {}).Kind, answerKind::respond);
  EXPECT_FALSE(f.plan("GET", "/v1/obs-status", {}).Endless);
}

TEST(AnswerTest, BodyBytesRepeatTheUnit) {
  bodySource body{"abc", 3};
  std::string out(5, '\0');
  copyBody(body, 2, out);
  EXPECT_EQ(out, "cabca");
  copyBody(body, 3'000'000'000'001, out);  // an endless body reads on past any size
  EXPECT_EQ(out, "bcabc");
}

}  // namespace
}  // namespace brenvale::standin
