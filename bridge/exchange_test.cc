#include "bridge/exchange.h"

#include <gtest/gtest.h>

#include "bridge/http_client.h"

namespace brenvale {
namespace {

TEST(ExchangeTimeout, DependsOnOperationAndAction) {
  using std::chrono::seconds;
  EXPECT_EQ(exchangeTimeout("status", ""), seconds(8));
  EXPECT_EQ(exchangeTimeout("action", "obs-clip"), seconds(310));
  EXPECT_EQ(exchangeTimeout("action", "obs-replay"), seconds(310));
  for (const char* id : {"stop-effects", "pause-rewards", "sound-stop-all", "sound:obs-clip"})
    EXPECT_EQ(exchangeTimeout("action", id), seconds(12)) << id;
}

TEST(EncodeActionBody, CarriesTheIdentifierUnchanged) {
  EXPECT_EQ(encodeActionBody("obs-clip"), R"({"id":"obs-clip"})");
  EXPECT_EQ(encodeActionBody("sound:\"a\"\\b<&>\t"),
            R"({"id":"sound:\"a\"\\b\u003c\u0026\u003e\t"})");
}

TEST(RefusalForStatusCode, OnlyA200GoesOn) {
  EXPECT_EQ(refusalForStatusCode(200), std::nullopt);
  EXPECT_EQ(refusalForStatusCode(403), "Local session expired. Refresh the connection.");
  EXPECT_EQ(refusalForStatusCode(429), "Brenvale is busy. Refresh before trying again.");
  for (int code : {201, 204, 301, 302, 307, 400, 401, 404, 500, 503})
    EXPECT_EQ(refusalForStatusCode(code),
              "Brenvale did not confirm the request. Check the app before retrying.")
        << code;
}

TEST(BuildRequest, RefusesWhatCannotBeSent) {
  const std::string token(64, 'a');
  auto get = http::buildRequest("GET", 8080, "/v1/status", token, std::nullopt);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->authorization, "Bearer " + token);
  EXPECT_EQ(get->port, 8080);
  EXPECT_FALSE(http::buildRequest("GET", 0, "/v1/status", token, std::nullopt));
  EXPECT_FALSE(http::buildRequest("GET", 65536, "/v1/status", token, std::nullopt));
  EXPECT_FALSE(http::buildRequest("PUT", 80, "/v1/status", token, std::nullopt));
}

}  // namespace
}  // namespace brenvale
