/*
 * Checks the token helpers, the UTF-8 repair and the two log formats against exact strings, so a
 * change of one byte in the output shows up as a failure. One sample token runs through the tests:
 * it is masked and judged on its own first, then placed inside whole requests that go through
 * formatLogLine and formatConsoleLines. The tests share nothing but that constant and can run in
 * any order.
 */
#include "tools/bridge-standin/request_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/bridge-standin/text.h"
#include "tools/bridge-standin/token.h"

namespace brenvale::standin {
namespace {

// 64 lowercase hex digits. The tests below use token.substr(1) for a value that is one digit
// short.
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(TokenTest, MasksAndChecksAuthorization) {
  struct maskCase {
    std::string Value;
    std::string Shown;
  };
  // Only the exact scheme, one space and the exact token count. A trailing space, a lowercase
  // scheme or a second space is refused and masked as wrong, without echoing the value that was
  // sent.
  const maskCase cases[] = {
      {"Bearer " + token, "Bearer <token>"},
      {"Bearer " + token + " ", "<wrong token>"},
      {"bearer " + token, "<wrong token>"},
      {"Bearer  " + token, "<wrong token>"},
      {"Bearer " + token.substr(1), "<wrong token>"},
      {token, "<wrong token>"},
      {"", "<wrong token>"},
  };
  for (const maskCase& c : cases) {
    EXPECT_EQ(maskAuthorization(c.Value, token), c.Shown) << c.Value;
    // Ties the two functions together: a value is accepted exactly when its mask is the one for
    // the right token.
    EXPECT_EQ(tokenAccepted({{"Authorization", c.Value}}, token), c.Shown == "Bearer <token>")
        << c.Value;
  }
  EXPECT_FALSE(tokenAccepted({}, token));
  // Two fields are refused even though both hold the right token, and names that differ only in
  // case count as the same field.
  EXPECT_FALSE(tokenAccepted(
      {{"Authorization", "Bearer " + token}, {"AUTHORIZATION", "Bearer " + token}}, token));
}

TEST(TokenTest, FreshTokensAreWellFormedAndDiffer) {
  std::string first = makeToken();
  EXPECT_TRUE(isWellFormedToken(first)) << first;
  EXPECT_NE(first, makeToken());
  EXPECT_FALSE(isWellFormedToken(token.substr(1)));
  // The length is right again at 64 characters, so only the G, which is no hex digit, can make
  // this fail.
  EXPECT_FALSE(isWellFormedToken(token.substr(1) + "G"));
}

TEST(TextTest, InvalidUtf8BecomesOneReplacementPerByte) {
  // U+FFFD in UTF-8. The expected count is one per bad byte, not one per bad sequence: the
  // surrogate's three bytes give three of these.
  const std::string r = "\xEF\xBF\xBD";
  struct utf8Case {
    std::string In, Out;
  };
  const utf8Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xBA", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xBA"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"\xE2\x82"
       "A",
       r + r + "A"},                        // truncated
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
  };
  for (const utf8Case& c : cases) EXPECT_EQ(repairUtf8(c.In), c.Out) << toHex(c.In);
}

TEST(RequestLogTest, LogLineKeepsOrderNamesAndExactBytes) {
  // The body holds one byte that is not UTF-8 and one control character. The text form loses the
  // first to U+FFFD, while bodyHex still shows it as ff, so the exact bytes can be recovered from
  // the log.
  httpRequest request{
      "POST",
      "/v1/action",
      11,
      {{"host", "127.0.0.1:9"}, {"Authorization", "Bearer " + token}, {"X-A", "1"}, {"x-a", "2"}},
      std::string("{\"id\":\"\xFF\"}\n\x01", 12)};
  const std::chrono::steady_clock::time_point at{std::chrono::microseconds(86400000123)};
  EXPECT_EQ(
      formatLogLine(request, token, at),
      R"({"method":"POST","target":"/v1/action","version":11,)"
      R"("headers":[["host","127.0.0.1:9"],["Authorization","Bearer <token>"],["X-A","1"],["x-a","2"]],)"
      R"("body":"{\"id\":\"�\"}\n\u0001","bodyHex":"7b226964223a22ff227d0a01","tokenValid":true,)"
      R"("receivedAt":86400000123})"
      "\n");

  request.Headers[1].Value = "Bearer wrong";
  std::string refused = formatLogLine(request, token, at);
  EXPECT_NE(refused.find(R"(["Authorization","<wrong token>"])"), std::string::npos);
  EXPECT_NE(refused.find(R"("tokenValid":false,)"), std::string::npos);
}

// Puts the token in the target, in a field other than Authorization and in the body, so that
// masking Authorization alone would not pass.
TEST(RequestLogTest, ConsoleNeverShowsTheToken) {
  httpRequest request{"POST",
                      "/v1/action?t=" + token,
                      11,
                      {{"Authorization", "Bearer " + token}, {"X-Leak", token}},
                      "{\"id\":\"obs-clip\",\n\"t\":\"" + token + "\"}"};
  std::string lines = formatConsoleLines(request, token, "200");
  EXPECT_EQ(lines.find(token), std::string::npos) << lines;
  EXPECT_EQ(lines,
            "POST /v1/action?t=<token> {\"id\":\"obs-clip\",\\n\"t\":\"<token>\"} -> 200\n"
            "    Authorization: Bearer <token>\n"
            "    X-Leak: <token>\n");

  request.Headers = {};
  request.Body = std::string(1000, 'x');
  std::string firstLine = formatConsoleLines(request, token, "413");
  // The line stays short although the body has 1000 bytes, and the full size is still reported
  // next to the outcome.
  EXPECT_LT(firstLine.size(), 300u);
  EXPECT_NE(firstLine.find("(1000 bytes) -> 413\n"), std::string::npos);
}

}  // namespace
}  // namespace brenvale::standin
