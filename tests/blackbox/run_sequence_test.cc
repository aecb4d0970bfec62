// From start to exit: the order of the first three checks, what stays unread, the exit status.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using RunSequence = hostCase;

// The whole response the host gives when the bridge answers status with {"ok":true} alone: members
// the bridge left out still appear, with empty text, false flags, "unknown" states and empty
// lists.
constexpr std::string_view okOnlyStatus =
    R"({"ok":true,"message":"Connected to Brenvale.","status":{"version":"","backend":"unknown","shield":false,)"
    R"("paused":false,"rewardConnected":false,"clipReplay":false,"broadcastState":"unknown",)"
    R"("transformations":[],"sounds":[]}})";

// The request itself is complete and valid, so the missing origin argument is the one ground for
// refusal. Stdin is left open here, so the answer has to come without an end of input.
TEST_F(RunSequence, StartWithoutArgumentIsNotRegisteredAndLeavesStdinUnread) {
  startBridge();
  const std::string input = requestFrame(statusRequest());
  const childOutcome outcome =
      run({.input = input, .args = std::vector<std::string>{}, .closeInput = false});
  EXPECT_TRUE(answered(outcome, refusal(sentence::notRegistered)));
  // Unread has to equal the entire input, not just its tail: the origin check comes before the
  // first byte of the length is read.
  EXPECT_EQ(printable(outcome.Unread), printable(input));
  EXPECT_TRUE(bridge->requests().empty());
}

// Only the first argument is judged. The lists grow from one argument to three, and the last one
// has an empty second argument, which must not count as a wrong origin.
TEST_F(RunSequence, ArgumentsAfterThePermittedOriginAreIgnored) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  const std::vector<std::vector<std::string>> argumentLists = {
      {std::string(allowedOrigin)},
      {std::string(allowedOrigin), "--parent-window=0"},
      {std::string(allowedOrigin), "--parent-window=0", "x"},
      {std::string(allowedOrigin), ""},
  };
  for (const auto& args : argumentLists) {
    SCOPED_TRACE(::testing::Message() << args.size() << " arguments");
    EXPECT_TRUE(answered(ask(statusRequest(), {.args = args}), okOnlyStatus));
  }
  // One status request for each of the four lists shows that every run got past the origin check
  // and as far as the bridge.
  EXPECT_EQ(bridge->requestsTo("/v1/status").size(), argumentLists.size());
}

// The permitted origin is present but in second place, so a host that searched the whole list for
// it would wrongly connect.
TEST_F(RunSequence, OnlyTheFirstArgumentIsTheOrigin) {
  startBridge();
  const childOutcome outcome =
      ask(statusRequest(),
          {.args = std::vector<std::string>{"--parent-window=0", std::string(allowedOrigin)}});
  EXPECT_TRUE(answered(outcome, refusal(sentence::notRegistered)));
  EXPECT_TRUE(bridge->requests().empty());
}

TEST_F(RunSequence, UnregisteredCallerWithMalformedRequestIsNotRegisteredAndStdinUntouched) {
  // Each input is faulty in its own way: a length of zero with bytes after it, broken JSON, two
  // bytes of a four-byte length, and 8193 announced bytes of which 100 follow. Had the host read
  // stdin first, the answer would concern the request and Unread would be shorter.
  const std::vector<std::string> inputs = {
      lengthBytes(0) + "junk",
      requestFrame("{not json"),
      "\x01\x02",
      lengthBytes(8193) + std::string(100, 'x'),
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(printable(input));
    const childOutcome outcome = run(
        {.input = input,
         .args = std::vector<std::string>{"chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/"},
         .closeInput = false});
    EXPECT_TRUE(answered(outcome, refusal(sentence::notRegistered)));
    EXPECT_EQ(printable(outcome.Unread), printable(input));
  }
}

// Two things are wrong in each run, the request and the profile, and the answer names the request.
// This fixes the order: the request is read and parsed before the configuration folder matters.
TEST_F(RunSequence, UnreadableRequestWithoutProfileIsInvalidRequest) {
  for (const noProfile& none : hostLaunch::current().noProfiles()) {
    SCOPED_TRACE(none.name);
    // The comma before the closing brace is what makes this text invalid JSON; its members are
    // otherwise those of a status request.
    EXPECT_TRUE(answered(ask(R"({"mode":"public","op":"status",})", {.profile = none.env}),
                         refusal(sentence::invalidRequest)));
    // A single byte ends the input inside the four-byte length, so there is no frame to parse at
    // all.
    EXPECT_TRUE(
        answered(run({.input = "\x1f", .profile = none.env}), refusal(sentence::invalidRequest)));
  }
}

// Counterpart of the test before it: once the request is readable, the missing profile becomes the
// answer, for a status and for an action alike.
TEST_F(RunSequence, ReadableRequestWithoutProfileIsProfileUnavailableAndBridgeUntouched) {
  // A descriptor of a live bridge under the folder that a relative XDG_CONFIG_HOME would name:
  // a relative value must not count as a configuration directory.
  startBridge({}, {.configDir = host.dir() / hostLaunch::relativeConfigFolder});
  for (const noProfile& none : hostLaunch::current().noProfiles()) {
    SCOPED_TRACE(none.name);
    EXPECT_TRUE(
        answered(ask(statusRequest(), {.profile = none.env}), refusal(sentence::noProfile)));
    EXPECT_TRUE(answered(ask(actionRequest("stop-effects"), {.profile = none.env}),
                         refusal(sentence::noProfile)));
  }
  EXPECT_TRUE(bridge->requests().empty());
}

TEST_F(RunSequence, HomeConfigFolderServesWhenXdgConfigHomeIsUnsetOrRelative) {
  if (hostLaunch::current().viaLauncher()) GTEST_SKIP() << "the Linux configuration folder only";
  const auto home = dir.path() / "home";
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}}, {.configDir = home / ".config"});
  // XDG_CONFIG_HOME is unset, relative and empty in turn. In all three the host has to fall back
  // to .config under HOME, where the bridge's descriptor lies.
  const std::vector<std::vector<std::string>> profiles = {
      {"HOME=" + home.string()},
      {"XDG_CONFIG_HOME=" + std::string(hostLaunch::relativeConfigFolder), "HOME=" + home.string()},
      {"XDG_CONFIG_HOME=", "HOME=" + home.string()},
  };
  for (const auto& profile : profiles) {
    SCOPED_TRACE(profile.front());
    EXPECT_TRUE(answered(ask(statusRequest(), {.profile = profile}), okOnlyStatus));
  }
}

TEST_F(RunSequence, AbsoluteXdgConfigHomeWinsOverHome) {
  if (hostLaunch::current().viaLauncher()) GTEST_SKIP() << "the Linux configuration folder only";
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  // HOME names a folder in which this test puts no descriptor, so a connected answer can only come
  // through XDG_CONFIG_HOME.
  const std::vector<std::string> profile = {"XDG_CONFIG_HOME=" + configDir.string(),
                                            "HOME=" + (dir.path() / "elsewhere").string()};
  EXPECT_TRUE(answered(ask(statusRequest(), {.profile = profile}), okOnlyStatus));
}

// A vanished reader must not turn into a failing exit, a signal or a message on stderr, whether
// the host was about to write a refusal or a success.
TEST_F(RunSequence, StdoutWithoutReaderStillEndsWithStatusZeroAndSilentStderr) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  const std::vector<std::pair<std::string, hostCall>> calls = {
      {"not registered",
       {.input = requestFrame(statusRequest()), .args = std::vector<std::string>{}}},
      {"invalid request", {.input = requestFrame("[]")}},
      {"connected", {.input = requestFrame(statusRequest())}},
  };
  // The pairs are taken by copy because the list is const and each call is changed before it runs.
  for (auto [name, call] : calls) {
    SCOPED_TRACE(name);
    call.stdoutReaderGone = true;
    const childOutcome outcome = run(call);
    EXPECT_TRUE(outcome.Exited) << outcome.describe();
    EXPECT_EQ(outcome.ExitStatus, 0) << outcome.describe();
    EXPECT_EQ(outcome.Err, "");
  }
  // Of the three calls only the last reaches the bridge: the first stops at the origin and the
  // second at the request, since [] is no request object.
  EXPECT_EQ(bridge->requestsTo("/v1/status").size(), 1u);
}

TEST_F(RunSequence, StdoutReaderGoingAwayMidResponseStillEndsWithStatusZero) {
  // A response of about half a megabyte, of which the reader takes the first 100000 bytes.
  boost::json::array sounds;
  // The labels alone come to 500 * 512 = 256000 bytes, far more than the 100000 that are read, so
  // the reader leaves while the response is still being written.
  for (int i = 0; i < 500; ++i)
    sounds.push_back(boost::json::object{{"id", "sound:s" + std::to_string(i)},
                                         {"label", std::string(512, 'x')}});
  const auto file = writeFile("bodies/status.json",
                              boost::json::serialize(boost::json::object{
                                  {"ok", true}, {"backend", "none"}, {"soundpads", sounds}}));
  startBridge({{"/v1/status", {{"bodyFile", file.string()}}}});
  const childOutcome outcome = ask(statusRequest(), {.stdoutReadLimit = 100000});
  EXPECT_TRUE(outcome.Exited) << outcome.describe();
  EXPECT_EQ(outcome.ExitStatus, 0) << outcome.describe();
  EXPECT_EQ(outcome.Err, "");
  // Stops the test here if fewer bytes came, because the lines below index the first four and cut
  // the text after them.
  ASSERT_EQ(outcome.Out.size(), 100000u);
  // Puts the length together from its four bytes, lowest first: 00 00 10 00 would give 0x00100000,
  // that is 1048576.
  std::uint32_t announced = 0;
  for (std::size_t i = 0; i < 4; ++i)
    announced |= static_cast<std::uint32_t>(static_cast<unsigned char>(outcome.Out[i])) << (8 * i);
  // The announced length is that of the whole response, not of the part that got through, so it
  // must exceed the 256000 bytes of labels.
  EXPECT_GT(announced, 500u * 512u);
  EXPECT_TRUE(
      outcome.Out.substr(4).starts_with(R"({"ok":true,"message":"Connected to Brenvale.")"));
}

TEST_F(RunSequence, BytesAfterTheFrameStayUnread) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  // The rest starts with a second valid frame, so a host that went on reading would perform the
  // action. The explicit length 7 keeps the zero byte, at which a plain literal would end.
  const std::string after =
      requestFrame(actionRequest("stop-effects")) + std::string("\x00\xff more", 7);
  const childOutcome outcome =
      run({.input = requestFrame(statusRequest()) + after, .closeInput = false});
  EXPECT_TRUE(answered(outcome, okOnlyStatus));
  EXPECT_EQ(printable(outcome.Unread), printable(after));
  EXPECT_TRUE(bridge->requestsTo("/v1/action").empty());
}

}  // namespace
}  // namespace brenvale::blackbox

namespace brenvale::blackbox {
namespace {

// Users' folders hold blanks, ampersands and letters beyond ASCII; paths must pass through to
// the system intact, both where the host is installed and in the configuration folder.
class UnusualFolders : public hostCase {
 protected:
  // Two nested folders: the first holds a blank, a ü and an Ω as UTF-8 bytes, the second blanks
  // and an ampersand.
  UnusualFolders() : hostCase(std::filesystem::path("J\xC3\xBCrgen \xCE\xA9") / "Stream & Co") {}
};

TEST_F(UnusualFolders, HostAndConfigurationFolderMayHoldBlanksAmpersandsAndNonAsciiLetters) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  EXPECT_TRUE(answered(ask(statusRequest()), okOnlyStatus));
  EXPECT_TRUE(answered(ask(actionRequest("stop-effects")),
                       R"({"ok":true,"message":"Action confirmed by Brenvale."})"));
  // One request for the status and one for the action; a bare {"ok":true} names no back end, so no
  // probe is added.
  EXPECT_EQ(bridge->requests().size(), 2u);
}

}  // namespace
}  // namespace brenvale::blackbox
