#include "channel/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_streams.h"

namespace brenvale {
namespace {

using testing::frame;
using testing::memorySource;
using testing::recordingSink;

std::string lengthBytes(std::uint32_t n) {
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

struct goodRequest {
  const char* name;
  std::string body;
  request expected;
};

TEST(ReadRequest, DecodesTheOneValueOfTheFrame) {
  const std::string padded = R"({"mode":"public","op":"status"})";
  const goodRequest cases[] = {
      {"plain", R"({"mode":"public","op":"status"})", {"public", "status", ""}},
      {"action",
       R"({"mode":"development","op":"action","id":"obs-clip"})",
       {"development", "action", "obs-clip"}},
      {"letter case of names",
       R"({"Mode":"public","OP":"status","Id":"x"})",
       {"public", "status", "x"}},
      {"values keep their case", R"({"mode":"Public","op":"STATUS"})", {"Public", "STATUS", ""}},
      {"the last of repeated members wins",
       R"({"op":"action","OP":"status","mode":"public"})",
       {"public", "status", ""}},
      {"null leaves a field empty", R"({"mode":null,"op":"status","id":null})", {"", "status", ""}},
      {"empty object", "{}", {}},
      {"top-level null", "null", {}},
      {"whitespace around", " \t\r\n{\"op\":\"status\"}\n", {"", "status", ""}},
      {"filled up with blanks to 8192",
       padded + std::string(8192 - padded.size(), ' '),
       {"public", "status", ""}},
      {"invalid UTF-8 becomes U+FFFD",
       "{\"id\":\"a\xff"
       "b\"}",
       {"", "",
        "a\xEF\xBF\xBD"
        "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memorySource input(frame(c.body));
    auto got = readRequest(input);
    ASSERT_TRUE(got) << got.error().Text;
    EXPECT_EQ(got->Mode, c.expected.Mode);
    EXPECT_EQ(got->Op, c.expected.Op);
    EXPECT_EQ(got->ID, c.expected.ID);
  }
}

TEST(ReadRequest, RefusesBodiesThatAreNotExactlyOneRequestObject) {
  const std::pair<const char*, std::string> cases[] = {
      {"only a blank", " "},
      {"unknown member", R"({"mode":"public","op":"status","extra":1})"},
      {"unknown member with null", R"({"mode":"public","extra":null})"},
      {"underscore in a name", R"({"mo_de":"public"})"},
      {"dash in a name", R"({"mo-de":"public"})"},
      {"number value", R"({"mode":1})"},
      {"flag value", R"({"mode":true})"},
      {"array value", R"({"mode":["public"]})"},
      {"object value", R"({"mode":{}})"},
      {"array", R"([{"mode":"public"}])"},
      {"string", R"("public")"},
      {"number", "31"},
      {"second object", R"({"op":"status"}{})"},
      {"lone zero after", R"({"op":"status"} 0)"},
      {"stray brace", R"({"op":"status"}})"},
      {"breaks off", R"({"op":"status")"},
      {"syntax error", R"({"op" "status"})"},
      {"raw control character", "{\"op\":\"sta\x01tus\"}"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    memorySource input(frame(body));
    EXPECT_FALSE(readRequest(input));
  }
}

TEST(ReadRequest, TrailingValuesAreTrailingInput) {
  memorySource input(frame(R"({"op":"status"} {})"));
  auto got = readRequest(input);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text, "trailing input");
}

TEST(ReadRequest, ChecksTheLengthBeforeReadingTheBody) {
  const std::pair<const char*, std::string> cases[] = {
      {"zero", lengthBytes(0) + "{}"},
      {"8193", lengthBytes(8193) + std::string(8193, ' ')},
      {"big-endian 31", std::string("\0\0\0\x1f", 4) + R"({"mode":"public","op":"status"})"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    memorySource input(bytes);
    auto got = readRequest(input);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text, "invalid size");
    EXPECT_EQ(input.taken(), 4u);
  }
}

TEST(ReadRequest, FailsWhenTheInputEndsOrBreaksEarly) {
  const std::string body = R"({"mode":"public","op":"status"})";
  const std::pair<const char*, std::string> cases[] = {
      {"nothing", ""},
      {"two length bytes", lengthBytes(31).substr(0, 2)},
      {"30 of 31 body bytes", lengthBytes(31) + body.substr(0, 30)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    memorySource input(bytes, 3);
    EXPECT_FALSE(readRequest(input));
  }
  memorySource broken(frame(body), 5, 10);
  EXPECT_FALSE(readRequest(broken));
}

TEST(ReadRequest, TakesNothingBeyondTheFrame) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    memorySource input(frame(R"({"mode":"public","op":"status"})") + frame("{}"), chunk);
    ASSERT_TRUE(readRequest(input));
    EXPECT_EQ(input.rest(), frame("{}"));
  }
}

TEST(WriteResponse, WritesTheLengthThenTheBodyInTwoWrites) {
  recordingSink output;
  ASSERT_TRUE(writeResponse(output, false, "Invalid browser request.", std::nullopt));
  ASSERT_EQ(output.writes.size(), 2u);
  EXPECT_EQ(output.writes[0], std::string("\x31\0\0\0", 4));
  EXPECT_EQ(output.writes[1], R"({"ok":false,"message":"Invalid browser request."})");
  EXPECT_EQ(output.all().size(), 53u);
}

TEST(WriteResponse, PutsTheStatusRecordLastWithAllItsMembers) {
  status record;
  record.Version = "1.2";
  record.Backend = "obs";
  record.Shield = true;
  record.ClipReplay = true;
  record.BroadcastState = "live";
  record.Sounds = {{"sound:a<b>&c", "A \xE2\x80\xA8 line"}};
  recordingSink output;
  ASSERT_TRUE(writeResponse(output, true, "Connected to Brenvale.", record));
  EXPECT_EQ(output.writes.at(1),
            R"({"ok":true,"message":"Connected to Brenvale.","status":{"version":"1.2",)"
            R"("backend":"obs","shield":true,"paused":false,"rewardConnected":false,)"
            R"("clipReplay":true,"broadcastState":"live","transformations":[],)"
            R"("sounds":[{"id":"sound:a\u003cb\u003e\u0026c","label":"A \u2028 line"}]}})");
}

TEST(WriteResponse, SendsUpTo1048576BytesAndNothingAtAllBeyond) {
  const std::size_t overhead = std::string(R"({"ok":false,"message":""})").size();
  recordingSink exact;
  ASSERT_TRUE(writeResponse(exact, false, std::string(1048576 - overhead, 'x'), std::nullopt));
  EXPECT_EQ(exact.writes.at(0), std::string("\0\0\x10\0", 4));
  EXPECT_EQ(exact.writes.at(1).size(), 1048576u);

  recordingSink over;
  auto refused = writeResponse(over, false, std::string(1048577 - overhead, 'x'), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text, "response too large");
  EXPECT_TRUE(over.writes.empty());

  // Escaping counts: one '<' is six bytes on the wire.
  recordingSink escaped;
  EXPECT_FALSE(writeResponse(escaped, false, std::string(1048576 / 6 + 1, '<'), std::nullopt));
  EXPECT_TRUE(escaped.writes.empty());
}

TEST(WriteResponse, StopsWhenTheLengthCannotBeWritten) {
  recordingSink failsFirst(0);
  EXPECT_FALSE(writeResponse(failsFirst, false, "x", std::nullopt));
  EXPECT_TRUE(failsFirst.writes.empty());
  recordingSink failsSecond(1);
  EXPECT_FALSE(writeResponse(failsSecond, false, "x", std::nullopt));
  EXPECT_EQ(failsSecond.writes.size(), 1u);
}

}  // namespace
}  // namespace brenvale
