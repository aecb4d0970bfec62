#include "bridge/http_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_streams.h"

namespace brenvale::http {
namespace {

using brenvale::testing::memorySource;

std::string head(std::string_view statusLine, std::string_view fields = {}) {
  return "HTTP/1.1 " + std::string(statusLine) + "\r\n" + std::string(fields) + "\r\n";
}

std::string withLength(std::string_view body) {
  return head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") +
         std::string(body);
}

const std::string chunked = head("200 OK", "Transfer-Encoding: chunked\r\n");

// What reading an answer gives: the status code and body, or where and how it failed.
struct outcome {
  std::optional<int> Status;
  std::optional<std::string> Body;
  std::optional<failure> Failed;
  bool FailedInHead = false;
  bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o) {
  if (o.Failed)
    return os << "failed in the " << (o.FailedInHead ? "head" : "body") << " with kind "
              << static_cast<int>(*o.Failed);
  return os << o.Status.value_or(-1) << " " << ::testing::PrintToString(o.Body.value_or(""));
}

outcome read(const std::string& bytes, std::size_t chunk, std::int64_t limit,
             const answerLimits& limits = {}) {
  memorySource source(bytes, chunk);
  answerReader reader(source, limits);
  auto code = reader.readHead();
  if (!code) return {{}, {}, code.error().Kind, true};
  auto body = reader.readBody(limit);
  if (!body) return {*code, {}, body.error().Kind, false};
  return {*code, std::string(*body), {}, false};
}

// read, the body taken through answerReader::body in reads of at most part bytes.
outcome readInParts(const std::string& bytes, std::size_t chunk, std::int64_t limit,
                    std::size_t part, const answerLimits& limits = {}) {
  memorySource source(bytes, chunk);
  answerReader reader(source, limits);
  auto code = reader.readHead();
  if (!code) return {{}, {}, code.error().Kind, true};
  byteSource& body = reader.body(limit);
  std::string text;
  std::vector<char> buffer(part);
  for (;;) {
    auto got = body.read(buffer);
    if (!got) return {*code, {}, got.error().Kind, false};
    if (*got == 0) break;
    text.append(buffer.data(), *got);
  }
  return {*code, text, {}, false};
}

outcome gives(int status, std::string body) { return {status, std::move(body), {}, false}; }
outcome failsInHead(failure kind) { return {{}, {}, kind, true}; }
outcome failsInBody(int status, failure kind) { return {status, {}, kind, false}; }

struct answerCase {
  std::string Name;
  std::string Bytes;
  outcome Expected;
  std::int64_t Limit = 64;
};

// The same outcome however the bytes arrive: one at a time, in odd pieces, or all at once;
// and read whole or as it arrives, in small reads or large ones.
void expectCases(const std::vector<answerCase>& cases, const answerLimits& limits = {}) {
  for (const answerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}, c.Bytes.size() + 1}) {
      SCOPED_TRACE("in pieces of " + std::to_string(chunk));
      EXPECT_EQ(read(c.Bytes, chunk, c.Limit, limits), c.Expected);
      for (const std::size_t part : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
        SCOPED_TRACE("read as it arrives, in reads of " + std::to_string(part));
        EXPECT_EQ(readInParts(c.Bytes, chunk, c.Limit, part, limits), c.Expected);
      }
    }
  }
}

TEST(AnswerReader, ReadsTheBodyAsItsHeadFramesIt) {
  expectCases({
      {"length", withLength(R"({"ok":true})"), gives(200, R"({"ok":true})")},
      {"no body", withLength(""), gives(200, "")},
      {"chunks with extensions and a trailer",
       chunked + "3;a=1\r\n{\"o\r\n8;b\r\nk\":true}\r\n0;end\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n",
       gives(200, R"({"ok":true})")},
      {"a single empty last chunk", chunked + "0\r\n\r\n", gives(200, "")},
      {"until the connection ends", head("200 OK", "Connection: close\r\n") + "{\"a\":1}",
       gives(200, "{\"a\":1}")},
      {"other codes", withLength("gone"), gives(200, "gone")},
      {"no content", head("204 No Content"), gives(204, "")},
      {"not found", head("404 Not Found", "Content-Length: 2\r\n") + "{}", gives(404, "{}")},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}", gives(200, "{}")},
  });
}

TEST(AnswerReader, SkipsInterimAnswersButSwitchingProtocols) {
  expectCases({
      {"100", head("100 Continue") + withLength("{}"), gives(200, "{}")},
      {"100, 102 and 103",
       head("100 Continue") + head("102 Processing") +
           head("103 Early Hints", "Link: </a>; rel=preload\r\n") + withLength("{}"),
       gives(200, "{}")},
      {"101 is final", head("101 Switching Protocols", "Upgrade: x\r\n") + withLength("{}"),
       gives(101, "")},
      {"100 and then nothing", head("100 Continue"), failsInHead(failure::endOfInput)},
      {"100 and then not HTTP", head("100 Continue") + "garbage\r\n\r\n",
       failsInHead(failure::malformed)},
  });
}

TEST(AnswerReader, RefusesWhatIsNotAnHttpAnswer) {
  expectCases({
      {"nothing", "", failsInHead(failure::endOfInput)},
      {"not HTTP", "garbage\r\n\r\n", failsInHead(failure::malformed)},
      {"HTTP/2.0", "HTTP/2.0 200 OK\r\n\r\n", failsInHead(failure::malformed)},
      {"head cut short", "HTTP/1.1 200 OK\r\nContent-Le", failsInHead(failure::endOfInput)},
      {"head past its limit", head("200 OK", "X-Big: " + std::string(9000, 'x') + "\r\n"),
       failsInHead(failure::malformed)},
      {"length and chunks", head("200 OK", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"),
       failsInHead(failure::malformed)},
      {"bad chunk size", chunked + "zz\r\n{}\r\n0\r\n\r\n", failsInBody(200, failure::malformed)},
      {"chunk without its line end", chunked + "2\r\n{}xx0\r\n\r\n",
       failsInBody(200, failure::malformed)},
      {"body cut short", head("200 OK", "Content-Length: 10\r\n") + "{\"ok\"",
       failsInBody(200, failure::endOfInput)},
      {"chunks cut short", chunked + "40\r\n{\"ok\":true}", failsInBody(200, failure::endOfInput)},
      {"no last chunk", chunked + "2\r\n{}\r\n", failsInBody(200, failure::endOfInput)},
  });
}

TEST(AnswerReader, BodyIsRefusedOnceItPassesItsLimit) {
  const std::string exact(64, 'x');
  const std::string over(65, 'x');
  expectCases({
      {"length at the limit", withLength(exact), gives(200, exact)},
      {"length past it", withLength(over), failsInBody(200, failure::tooLarge)},
      {"length far past it, with no body", head("200 OK", "Content-Length: 1000000000000\r\n"),
       failsInBody(200, failure::tooLarge)},
      {"chunks at the limit", chunked + "40\r\n" + exact + "\r\n0\r\n\r\n", gives(200, exact)},
      {"chunks past it",
       chunked + "20\r\n" + exact.substr(32) + "\r\n21\r\n" + over.substr(32) + "\r\n0\r\n\r\n",
       failsInBody(200, failure::tooLarge)},
      {"until the end, past it", head("200 OK") + over, failsInBody(200, failure::tooLarge)},
  });
}

// The head's limit counts the status line and every field through the empty line, in
// whatever reads the head arrives.
TEST(AnswerReader, HeadLimitHoldsForTheWholeHeadHoweverItArrives) {
  // A head of exactly size bytes in fields of a hundred bytes or so, then a body of two.
  const auto withHeadOf = [](std::size_t size) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    while (head.size() + 200 < size) head += "X-Fill: " + std::string(90, 'f') + "\r\n";
    head += "X-Last: " + std::string(size - head.size() - 12, 'l') + "\r\n\r\n";
    return head + "{}";
  };
  const std::pair<std::size_t, outcome> sizes[] = {{8192, gives(200, "{}")},
                                                   {8193, failsInHead(failure::malformed)},
                                                   {12000, failsInHead(failure::malformed)}};
  for (const auto& [size, expected] : sizes) {
    const std::string bytes = withHeadOf(size);
    const std::pair<std::string_view, std::size_t> writes[] = {
        {"one write", bytes.size()},
        {"halves", (bytes.size() + 1) / 2},
        {"4000-byte writes", 4000},
        {"a byte at a time", 1}};
    for (const auto& [pattern, chunk] : writes) {
      SCOPED_TRACE("a head of " + std::to_string(size) + " bytes in " + std::string(pattern));
      EXPECT_EQ(read(bytes, chunk, 64), expected);
    }
  }
}

// A chunk's line and the trailer are held whole before they can be read, so each has a limit
// of its own, however the bytes arrive, and an endless one fails as soon as it passes it.
TEST(AnswerReader, ChunkLinesAndTrailersHaveLimits) {
  const answerLimits limits{.Head = 8192, .ChunkLine = 64, .Trailer = 128};
  // "2;" + extension + CRLF: a line of exactly `size` bytes.
  const auto line = [](std::size_t size) { return "2;" + std::string(size - 4, 'e') + "\r\n"; };
  const auto trailer = [](std::size_t size) {
    return "X-T: " + std::string(size - 9, 't') + "\r\n\r\n";
  };
  expectCases(
      {
          {"line at its limit", chunked + line(64) + "{}\r\n0\r\n\r\n", gives(200, "{}")},
          {"line past it", chunked + line(65) + "{}\r\n0\r\n\r\n",
           failsInBody(200, failure::malformed)},
          {"leading zeros past it", chunked + std::string(70, '0') + "2\r\n{}\r\n0\r\n\r\n",
           failsInBody(200, failure::malformed)},
          {"endless line", chunked + "2;" + std::string(4000, 'e'),
           failsInBody(200, failure::malformed)},
          {"last line past it", chunked + "0;" + std::string(70, 'e') + "\r\n\r\n",
           failsInBody(200, failure::malformed)},
          {"trailer at its limit", chunked + "2\r\n{}\r\n0\r\n" + trailer(128), gives(200, "{}")},
          {"trailer past it", chunked + "2\r\n{}\r\n0\r\n" + trailer(129),
           failsInBody(200, failure::malformed)},
          {"endless trailer", chunked + "2\r\n{}\r\n0\r\nX-T: " + std::string(4000, 't'),
           failsInBody(200, failure::malformed)},
          {"endless trailer fields",
           chunked + "2\r\n{}\r\n0\r\n" +
               [] {
                 std::string fields;
                 while (fields.size() < 4000) fields += "X: y\r\n";
                 return fields;
               }(),
           failsInBody(200, failure::malformed)},
      },
      limits);
}

TEST(AnswerReader, FailsAsItsConnectionFails) {
  const std::string answer = withLength(R"({"ok":true})");
  memorySource broken(answer, 4096, answer.size() - 3);
  answerReader reader(broken);
  ASSERT_EQ(reader.readHead(), 200);
  auto body = reader.readBody(64);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().Kind, failure::unreadable);

  // The body read once is given again, and the head is read once.
  memorySource source(answer);
  answerReader again(source);
  ASSERT_EQ(again.readHead(), 200);
  EXPECT_FALSE(again.readHead());
  EXPECT_EQ(again.readBody(64), R"({"ok":true})");
  EXPECT_EQ(again.readBody(64), R"({"ok":true})");
}

TEST(ReceiveAnswer, GivesTheStatusCodeAndBodyWhateverTheCode) {
  memorySource source(head("500 Internal Server Error", "Content-Length: 2\r\n") + "{}");
  auto got = receiveAnswer(source, 16);
  ASSERT_TRUE(got) << got.error().Text;
  EXPECT_EQ(got->StatusCode, 500);
  EXPECT_EQ(got->Body, "{}");
}

}  // namespace
}  // namespace brenvale::http
