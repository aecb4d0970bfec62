// The connection descriptor of the selected installation: found, read within its limit, tested.

#include "tests/blackbox/file_kinds.h"
#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using Descriptor = hostCase;

const std::string okOnlyStatus = connectedAnswer({});

std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST_F(Descriptor, MissingDescriptorAsksToTurnPadlinkOn) {
  for (const std::string& body :
       {statusRequest(), actionRequest("stop-effects"), statusRequest("development")}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(answered(ask(body), refusal(sentence::padlinkOff)));
  }
}

TEST_F(Descriptor, EachInstallationHasItsOwnDescriptor) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});  // writes public.json only
  EXPECT_TRUE(answered(ask(statusRequest("development")), refusal(sentence::padlinkOff)));
  EXPECT_TRUE(
      answered(ask(actionRequest("stop-effects", "development")), refusal(sentence::padlinkOff)));
  EXPECT_TRUE(bridge->requests().empty());
  EXPECT_TRUE(answered(ask(statusRequest("public")), okOnlyStatus));
  EXPECT_EQ(bridge->requests().size(), 1u);
}

TEST_F(Descriptor, DevelopmentRequestUsesTheDevelopmentDescriptor) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}}, {.mode = "development"});
  EXPECT_TRUE(answered(ask(statusRequest("public")), refusal(sentence::padlinkOff)));
  EXPECT_TRUE(answered(ask(statusRequest("development")), okOnlyStatus));
  EXPECT_EQ(bridge->requests().size(), 1u);
}

TEST_F(Descriptor, DescriptorThatCannotBeReadWithinItsLimitAsksToTurnPadlinkOn) {
  startBridge({}, {.writeDescriptor = false});
  writeDescriptor("public", padded(descriptorText(bridge->port()), 8193));
  EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::padlinkOff)));

  std::filesystem::remove(configDir / "Okomari Brenvale" / "Padlink" / "public.json");
  std::filesystem::create_directories(configDir / "Okomari Brenvale" / "Padlink" / "public.json");
  EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::padlinkOff)));
  EXPECT_TRUE(bridge->requests().empty());
}

// Only a regular file counts as the descriptor: anything else is no descriptor, and nothing may
// hold the run up.
TEST_F(Descriptor, DescriptorThatIsNoRegularFileAsksToTurnPadlinkOn) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}}, {.writeDescriptor = false});
  const auto descriptor = configDir / "Okomari Brenvale" / "Padlink" / "public.json";
  std::size_t reached = 0;
  for (const fileKind& kind : fileKinds()) {
    SCOPED_TRACE(kind.Name);
    const auto placed = placeFileKind(descriptor, kind, descriptorText(bridge->port()));
    ASSERT_TRUE(placed);
    for (const std::string& body : {statusRequest(), actionRequest("stop-effects")}) {
      SCOPED_TRACE(body);
      if (kind.Regular) {
        EXPECT_TRUE(answered(ask(body), body == statusRequest()
                                            ? okOnlyStatus
                                            : success(sentence::actionConfirmed)));
        reached += 1;
      } else {
        EXPECT_TRUE(answered(ask(body), refusal(sentence::padlinkOff)));
      }
    }
  }
  EXPECT_EQ(bridge->requestsTo("/v1/status").size() + bridge->requestsTo("/v1/action").size(),
            reached);
}

TEST_F(Descriptor, BrokenDescriptorAsksToTogglePadlink) {
  startBridge({}, {.writeDescriptor = false});
  const std::string port = std::to_string(bridge->port());
  const std::string token(bridgeToken);
  std::string upper = token;
  upper[10] = 'A';
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"empty", ""},
      {"blanks only", "   \n"},
      {"not JSON", "version=1"},
      {"cut short", R"({"version":1,"port":)" + port},
      {"an array", "[1," + port + ",\"" + token + "\"]"},
      {"null", "null"},
      {"followed by more", descriptorText(bridge->port()) + "{}"},
      {"version 2", R"({"version":2,"port":)" + port + R"(,"token":")" + token + "\"}"},
      {"version as a string", R"({"version":"1","port":)" + port + R"(,"token":")" + token + "\"}"},
      {"version 1.0", R"({"version":1.0,"port":)" + port + R"(,"token":")" + token + "\"}"},
      {"version missing", R"({"port":)" + port + R"(,"token":")" + token + "\"}"},
      {"port 0", R"({"version":1,"port":0,"token":")" + token + "\"}"},
      {"port -1", R"({"version":1,"port":-1,"token":")" + token + "\"}"},
      {"port 65536", R"({"version":1,"port":65536,"token":")" + token + "\"}"},
      {"port as a string", R"({"version":1,"port":")" + port + R"(","token":")" + token + "\"}"},
      {"token missing", R"({"version":1,"port":)" + port + "}"},
      {"token of 63 digits", descriptorText(bridge->port(), token.substr(1))},
      {"token of 65 digits", descriptorText(bridge->port(), token + "0")},
      {"token with a capital letter", descriptorText(bridge->port(), upper)},
      {"token and a line break", descriptorText(bridge->port(), token + "\\n")},
      {"token as a number", R"({"version":1,"port":)" + port + R"(,"token":1})"},
  };
  for (const auto& [name, content] : rows) {
    SCOPED_TRACE(name);
    writeDescriptor("public", content);
    EXPECT_TRUE(answered(ask(statusRequest()), refusal(sentence::invalidConnection)));
    EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), refusal(sentence::invalidConnection)));
  }
  EXPECT_TRUE(bridge->requests().empty());
}

TEST_F(Descriptor, WellFormedDescriptorLeadsToTheBridge) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}}, {.writeDescriptor = false});
  const std::string port = std::to_string(bridge->port());
  const std::string token(bridgeToken);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"compact", descriptorText(bridge->port())},
      {"further members", R"({"app":"Brenvale","version":1,"port":)" + port + R"(,"token":")" +
                              token + R"(","pid":[1,{"a":null}]})"},
      {"member names in capitals",
       R"({"VERSION":1,"Port":)" + port + R"(,"TOKEN":")" + token + "\"}"},
      {"laid out on lines", "{\r\n  \"version\": 1,\r\n  \"port\": " + port +
                                ",\r\n  \"token\": \"" + token + "\"\r\n}\r\n"},
      {"8192 bytes", padded(descriptorText(bridge->port()), 8192)},
  };
  for (const auto& [name, content] : rows) {
    SCOPED_TRACE(name);
    writeDescriptor("public", content);
    EXPECT_TRUE(answered(ask(statusRequest()), okOnlyStatus));
  }
  EXPECT_EQ(bridge->requests().size(), rows.size());
}

TEST_F(Descriptor, DescriptorWrittenByTheStandinIsAccepted) {
  startBridge();
  EXPECT_TRUE(answered(ask(actionRequest("pause-rewards")), success(sentence::actionConfirmed)));
  ASSERT_EQ(bridge->requests().size(), 1u);
  EXPECT_EQ(bridge->requests()[0].at("tokenValid"), true);
}

}  // namespace
}  // namespace brenvale::blackbox
