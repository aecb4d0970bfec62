#include "bridge/exchange.h"

#include <gtest/gtest.h>

#include "bridge/http_client.h"
#include "bridge/outcome.h"

namespace brenvale {
namespace {

progress progressAt(stage at) {
  progress underWay;
  underWay.Stage = at;
  return underWay;
}

TEST(EncodeActionBody, CarriesTheIdentifierUnchanged) {
  EXPECT_EQ(encodeActionBody("obs-clip"), R"({"id":"obs-clip"})");
  EXPECT_EQ(encodeActionBody("sound:\"a\"\\b<&>\t"),
            R"({"id":"sound:\"a\"\\b\u003c\u0026\u003e\t"})");
}

// The sentence an answer's status code ends the exchange with, or nullopt when it goes on.
std::optional<std::string_view> refusalFor(int statusCode) {
  auto accepted = acceptStatusCode(statusCode);
  if (accepted) return std::nullopt;
  return sentenceFor(progressAt(stage::exchange), accepted.error());
}

TEST(AcceptStatusCode, OnlyA200GoesOn) {
  EXPECT_EQ(refusalFor(200), std::nullopt);
  EXPECT_EQ(refusalFor(403), "Local session expired. Refresh the connection.");
  EXPECT_EQ(refusalFor(429), "Brenvale is busy. Refresh before trying again.");
  for (int code : {201, 204, 301, 302, 307, 400, 401, 404, 500, 503})
    EXPECT_EQ(refusalFor(code),
              "Brenvale did not confirm the request. Check the app before retrying.")
        << code;
}

TEST(BuildRequest, RefusesWhatCannotBeSent) {
  const std::string token(64, 'a');
  auto get = http::buildRequest("GET", 8080, "/v1/status", token, std::nullopt);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->Authorization, "Bearer " + token);
  EXPECT_EQ(get->Port, 8080);
  EXPECT_FALSE(http::buildRequest("GET", 0, "/v1/status", token, std::nullopt));
  EXPECT_FALSE(http::buildRequest("GET", 65536, "/v1/status", token, std::nullopt));
  EXPECT_FALSE(http::buildRequest("PUT", 80, "/v1/status", token, std::nullopt));
}

TEST(WireText, IsTheRequestLineAndItsFourFields) {
  auto get = http::buildRequest("GET", 8080, "/v1/status", "tok", std::nullopt);
  ASSERT_TRUE(get);
  EXPECT_EQ(http::wireText(*get),
            "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAuthorization: Bearer tok\r\n"
            "Connection: close\r\n\r\n");
  auto post = http::buildRequest("POST", 1, "/v1/action", "tok", R"({"id":"x"})");
  ASSERT_TRUE(post);
  EXPECT_EQ(http::wireText(*post),
            "POST /v1/action HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAuthorization: Bearer tok\r\n"
            "Connection: close\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n"
            R"({"id":"x"})");
}

}  // namespace
}  // namespace brenvale
