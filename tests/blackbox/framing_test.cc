// The browser's frame in both directions: lengths, what is read, what a body may hold.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using Framing = hostCase;

const std::string invalid = refusal(sentence::invalidRequest);
// A request that is read and admitted ends, with no descriptor, at the descriptor.
const std::string readAndAdmitted = refusal(sentence::padlinkOff);

constexpr std::string_view status31 = R"({"mode":"public","op":"status"})";

TEST_F(Framing, RefusedLengthIsInvalidAndNothingMoreIsRead) {
  struct row {
    std::string name;
    std::string header;
    std::string rest;  // must stay unread
  };
  const std::string body8193 = std::string(status31) + std::string(8193 - status31.size(), ' ');
  const std::vector<row> rows = {
      {"length 0", lengthBytes(0), requestFrame(status31)},
      {"length 8193", lengthBytes(8193), body8193},
      {"big-endian 31", std::string("\x00\x00\x00\x1f", 4), std::string(status31)},
      {"length 0xffffffff", std::string("\xff\xff\xff\xff", 4), std::string(status31)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const childOutcome outcome = run({.input = r.header + r.rest, .closeInput = false});
    EXPECT_TRUE(answered(outcome, invalid));
    EXPECT_EQ(outcome.Unread.size(), r.rest.size());
    EXPECT_EQ(outcome.Unread, r.rest);
  }
}

TEST_F(Framing, InputEndingInsideTheFrameIsInvalid) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"nothing", ""},
      {"2 length bytes", std::string("\x1f\x00", 2)},
      {"3 length bytes", std::string("\x1f\x00\x00", 3)},
      {"31 announced, 30 sent", lengthBytes(31) + std::string(status31.substr(0, 30))},
      {"31 announced, none sent", lengthBytes(31)},
  };
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(answered(run({.input = input}), invalid));
  }
}

TEST_F(Framing, BodyThatIsNotExactlyOneRequestObjectIsInvalid) {
  const std::vector<std::string> bodies = {
      R"({"mode":"public","op":"status","extra":1})",
      R"({"mode":"public","op":"status","extra":null})",
      R"({"mo_de":"public","op":"status"})",
      R"({"mode":"public","op":"status"}{})",
      R"({"mode":"public","op":"status"} 0)",
      R"({"mode":"public","op":"status"}})",
      R"({"mode":"public","op":"status")",
      R"({"mode":1,"op":"status"})",
      R"({"mode":["public"],"op":"status"})",
      R"(["public","status"])",
      R"("public")",
      "7",
      " ",
      "\r\n",
      "{\"mode\":\"pub\nlic\",\"op\":\"status\"}",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(printable(body));
    EXPECT_TRUE(answered(ask(body), invalid));
  }
}

TEST_F(Framing, RequestWithJsonWhitespaceOrMemberNamesInOtherCaseIsRead) {
  const std::vector<std::string> bodies = {
      "\r\n\t {\"mode\" : \"public\",\r\n\"op\":\"status\"} \r\n",
      R"({"Mode":"public","OP":"status"})",
      R"({"mode":"public","op":"action","OP":"status"})",
      R"({"mode":"public","op":"status","id":null})",
      std::string(status31) + std::string(8192 - status31.size(), ' '),
      std::string(status31) + "\n",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(printable(body.substr(0, 80)));
    EXPECT_TRUE(answered(ask(body), readAndAdmitted));
  }
}

TEST_F(Framing, EmptyOrNullRequestIsReadAndThenRefusedByAdmission) {
  for (const std::string body : {"{}", "null", " null ", R"({"mode":null,"op":"status"})"}) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(answered(ask(body), refusal(sentence::invalidSelection)));
  }
  // The later of two occurrences wins: an action without an identifier.
  EXPECT_TRUE(answered(ask(R"({"mode":"public","op":"status","Op":"action"})"),
                       refusal(sentence::unsupportedAction)));
}

TEST_F(Framing, InvalidRequestAnswerIsExactlyThe53BytesOfOneFrame) {
  const std::string expected =
      std::string("\x31\x00\x00\x00", 4) + R"({"ok":false,"message":"Invalid browser request."})";
  ASSERT_EQ(expected.size(), 53u);
  const childOutcome outcome = run({.input = lengthBytes(0)});
  EXPECT_EQ(printable(outcome.Out), printable(expected));
  EXPECT_TRUE(outcome.Exited && outcome.ExitStatus == 0) << outcome.describe();
  EXPECT_EQ(outcome.Err, "");
}

}  // namespace
}  // namespace brenvale::blackbox
