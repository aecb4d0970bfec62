// What reaches the bridge, as the stand-in logged it: methods, paths, headers and bodies.

#include "tests/blackbox/host_case.h"
#include "tests/blackbox/loopback.h"

namespace brenvale::blackbox {
namespace {

using BridgeRequestOnTheWire = hostCase;

// Turns digit pairs into bytes, so "7b22" gives {". A single digit left at the end is ignored, and
// a pair that does not start with a hex digit makes std::stoi throw.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// What every request to the bridge carries.
void expectCommonHeaders(const boost::json::object& request, std::uint16_t port) {
  SCOPED_TRACE(boost::json::serialize(request));
  EXPECT_EQ(request.at("version"), 11);
  // The count guards against a repeated header, and tokenValid covers its value.
  EXPECT_EQ(headerValues(request, "Authorization").size(), 1u);
  EXPECT_EQ(request.at("tokenValid"), true);
  // Comparing with a list of one value checks the text and also that the header was sent only
  // once.
  EXPECT_EQ(headerValues(request, "Host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(headerValues(request, "Connection"), std::vector<std::string>{"close"});
  EXPECT_TRUE(headerValues(request, "Expect").empty());
  EXPECT_TRUE(headerValues(request, "Transfer-Encoding").empty());
  EXPECT_TRUE(headerValues(request, "Cookie").empty());
  EXPECT_TRUE(headerValues(request, "Proxy-Authorization").empty());
}

// A request without a body must not announce one either, not even with a Content-Length of 0.
void expectNoBody(const boost::json::object& request) {
  EXPECT_EQ(request.at("body"), "");
  EXPECT_TRUE(headerValues(request, "Content-Type").empty());
  EXPECT_TRUE(headerValues(request, "Content-Length").empty());
}

TEST_F(BridgeRequestOnTheWire, StatusIsAGetWithoutBody) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  ASSERT_TRUE(answered(ask(statusRequest()), connectedAnswer({})));
  const auto requests = bridge->requests();
  // Has to stop the test on a wrong count, since the lines below index the list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("method"), "GET");
  EXPECT_EQ(requests[0].at("target"), "/v1/status");
  expectNoBody(requests[0]);
  expectCommonHeaders(requests[0], bridge->port());
}

TEST_F(BridgeRequestOnTheWire, ProbeIsAGetToTheSamePortWithTheSameToken) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true,"backend":"obs"})")}}, {.live = true});
  ASSERT_TRUE(answered(ask(statusRequest()),
                       connectedAnswer({.backend = "obs", .broadcastState = "live"})));
  const auto requests = bridge->requests();
  // The order is fixed as well: the status goes first, because its answer names the back end that
  // decides whether a probe follows.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].at("target"), "/v1/status");
  EXPECT_EQ(requests[1].at("method"), "GET");
  EXPECT_EQ(requests[1].at("target"), "/v1/obs-status");
  expectNoBody(requests[1]);
  expectCommonHeaders(requests[1], bridge->port());
}

TEST_F(BridgeRequestOnTheWire, ActionIsAPostOfItsIdentifier) {
  startBridge();
  ASSERT_TRUE(answered(ask(actionRequest("stop-effects")), success(sentence::actionConfirmed)));
  const auto requests = bridge->requests();
  ASSERT_EQ(requests.size(), 1u);
  const boost::json::object& request = requests[0];
  EXPECT_EQ(request.at("method"), "POST");
  EXPECT_EQ(request.at("target"), "/v1/action");
  EXPECT_EQ(request.at("body"), R"({"id":"stop-effects"})");
  EXPECT_EQ(headerValues(request, "Content-Type"), std::vector<std::string>{"application/json"});
  // The body {"id":"stop-effects"} is 6 + 14 + 1 = 21 bytes, counting the quotes round the
  // identifier.
  EXPECT_EQ(headerValues(request, "Content-Length"), std::vector<std::string>{"21"});
  expectCommonHeaders(request, bridge->port());
}

TEST_F(BridgeRequestOnTheWire, DynamicIdentifierTravelsAsTheSameTextEscapedAsJson) {
  struct row {
    std::string id;
    std::string body;  // exactly as the host must write it
  };
  // Quotes, backslashes, tabs, <, > and & are escaped, as is the line separator U+2028, while the
  // byte 7f and the letter é travel as they are.
  const std::vector<row> rows = {
      {"sound:say \"hi\" \\ bye", R"({"id":"sound:say \"hi\" \\ bye"})"},
      {"stream-transform:a<b>&c", R"({"id":"stream-transform:a\u003cb\u003e\u0026c"})"},
      {"sound:tab\there\x7f", "{\"id\":\"sound:tab\\there\x7f\"}"},
      {"sound:\xc3\xa9\xe2\x80\xa8", R"({"id":"sound:)"
                                     "\xc3\xa9"
                                     R"(\u2028"})"},
  };
  // Gives every identifier its own confirming answer, so a changed identifier would find no entry
  // of its own.
  boost::json::object byID;
  for (const row& r : rows) byID[r.id] = bodyAnswer(R"({"ok":true})");
  startBridge({{"/v1/action", {{"byId", byID}}}});
  for (const row& r : rows) {
    SCOPED_TRACE(printable(r.id));
    EXPECT_TRUE(answered(ask(actionRequest(r.id)), success(sentence::actionConfirmed)));
  }
  const auto requests = bridge->requestsTo("/v1/action");
  // The runs follow one another, so request i belongs to row i; the count must be right before the
  // loop pairs them.
  ASSERT_EQ(requests.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(printable(rows[i].id));
    // Uses the logged hex form, so the comparison is made on the exact bytes and not on text that
    // has been decoded on the way.
    const std::string sent = fromHex(text(requests[i].at("bodyHex")));
    EXPECT_EQ(printable(sent), printable(rows[i].body));
    // Besides the exact spelling, the escapes must decode to the identifier that was asked for.
    EXPECT_EQ(boost::json::parse(sent), (boost::json::object{{"id", rows[i].id}}));
    // The length counts bytes after escaping: stream-transform:a<b>&c has 23 characters, grows to
    // 38, and makes a body of 47 with the 9 around it.
    EXPECT_EQ(headerValues(requests[i], "Content-Length"),
              std::vector<std::string>{std::to_string(sent.size())});
  }
}

TEST_F(BridgeRequestOnTheWire, InvalidUtf8InTheRequestArrivesAsReplacementCharacter) {
  startBridge({{"/v1/action", bodyAnswer(R"({"ok":true})")}});
  EXPECT_TRUE(answered(ask("{\"mode\":\"public\",\"op\":\"action\",\"id\":\"sound:a\xff\"}"),
                       success(sentence::actionConfirmed)));
  const auto requests = bridge->requestsTo("/v1/action");
  ASSERT_EQ(requests.size(), 1u);
  // The single byte ff becomes ef bf bd, the UTF-8 form of U+FFFD, before the identifier is passed
  // on; the request is not refused for it.
  EXPECT_EQ(printable(fromHex(text(requests[0].at("bodyHex")))),
            printable("{\"id\":\"sound:a\xef\xbf\xbd\"}"));
}

TEST_F(BridgeRequestOnTheWire, ProxyVariablesAreIgnored) {
  // Plays the proxy: it closes each connection at once, so a request sent through it could not
  // succeed and would also be counted.
  connectionCounter proxy;
  ASSERT_TRUE(proxy.listening());
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::vector<std::string> proxyEnv = {
      "http_proxy=" + address, "HTTP_PROXY=" + address,  "all_proxy=" + address,
      "ALL_PROXY=" + address,  "https_proxy=" + address, "no_proxy=",
  };
  // Back end obs makes the status run send a probe too, so with the action below all three kinds
  // of request are covered.
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true,"backend":"obs"})")}}, {.live = true});
  EXPECT_TRUE(answered(ask(statusRequest(), {.extraEnv = proxyEnv}),
                       connectedAnswer({.backend = "obs", .broadcastState = "live"})));
  EXPECT_TRUE(answered(ask(actionRequest("obs-replay"), {.extraEnv = proxyEnv}),
                       success(sentence::actionConfirmed)));
  EXPECT_EQ(bridge->requestsTo("/v1/status").size(), 1u);
  EXPECT_EQ(bridge->requestsTo("/v1/obs-status").size(), 1u);
  EXPECT_EQ(bridge->requestsTo("/v1/action").size(), 1u);
  // Zero connections, together with the three counts above, shows that each request went straight
  // to the bridge.
  EXPECT_EQ(proxy.connections(), 0);
}

}  // namespace
}  // namespace brenvale::blackbox
