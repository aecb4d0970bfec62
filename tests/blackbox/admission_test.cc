// Which requests go on to the bridge: installation, operation and action identifier.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using Admission = hostCase;

std::string twoByteCharacters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xc3\xa9";
  return text;
}

TEST_F(Admission, RefusedRequestGetsItsSentenceAndNeverReachesTheBridge) {
  startBridge();
  const std::vector<std::pair<std::string, std::string_view>> rows = {
      {R"({"mode":"Public","op":"status"})", sentence::invalidSelection},
      {R"({"mode":"public ","op":"status"})", sentence::invalidSelection},
      {R"({"op":"status"})", sentence::invalidSelection},
      {R"({"mode":"other","op":"other"})", sentence::invalidSelection},
      {R"({"mode":"development","op":"Status"})", sentence::unsupportedRequest},
      {R"({"mode":"public","op":"actions","id":"obs-clip"})", sentence::unsupportedRequest},
      {R"({"mode":"public"})", sentence::unsupportedRequest},
      {R"({"mode":"public","op":"status","id":"obs-clip"})", sentence::unsupportedAction},
      {R"({"mode":"public","op":"action"})", sentence::unsupportedAction},
      {actionRequest(""), sentence::unsupportedAction},
      {actionRequest("OBS-CLIP"), sentence::unsupportedAction},
      {actionRequest("obs-clip "), sentence::unsupportedAction},
      {actionRequest("obs_clip"), sentence::unsupportedAction},
      {actionRequest("sound:"), sentence::unsupportedAction},
      {actionRequest("stream-transform:"), sentence::unsupportedAction},
      {actionRequest("xsound:a"), sentence::unsupportedAction},
      {actionRequest("sound:" + std::string(251, 'a')), sentence::unsupportedAction},
      {actionRequest("sound:" + twoByteCharacters(126)), sentence::unsupportedAction},
      {actionRequest("sound:a\nb"), sentence::unsupportedAction},
      {actionRequest("sound:a\rb"), sentence::unsupportedAction},
      {R"({"mode":"public","op":"action","id":"sound:a\u0000b"})", sentence::unsupportedAction},
  };
  for (const auto& [body, expected] : rows) {
    SCOPED_TRACE(printable(body, 120));
    EXPECT_TRUE(answered(ask(body), refusal(expected)));
  }
  EXPECT_TRUE(bridge->requests().empty());
}

TEST_F(Admission, AdmittedActionReachesTheBridgeUnchanged) {
  startBridge({{"/v1/action", bodyAnswer(R"({"ok":true})")}});
  const std::vector<std::string> ids = {
      "obs-clip",
      "obs-replay",
      "stop-effects",
      "pause-rewards",
      "sound-stop-all",
      "sound:stop-all",
      "stream-transform:sound:x",
      "stream-transform:m",
      "sound:" + std::string(250, 'a'),
      "sound:" + twoByteCharacters(125),
      "sound:a\tb",
  };
  for (const std::string& id : ids) {
    SCOPED_TRACE(printable(id, 120));
    EXPECT_TRUE(answered(ask(actionRequest(id)), success(sentence::actionConfirmed)));
  }
  const auto sent = bridge->requestsTo("/v1/action");
  ASSERT_EQ(sent.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    boost::system::error_code ec;
    const boost::json::value body = boost::json::parse(text(sent[i].at("body")), ec);
    ASSERT_FALSE(ec) << text(sent[i].at("body"));
    EXPECT_EQ(body, (boost::json::object{{"id", ids[i]}}));
  }
}

}  // namespace
}  // namespace brenvale::blackbox
