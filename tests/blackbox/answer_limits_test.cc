// Answers that the bridge never ends or makes huge, interim answers before the real one, and
// what an answer may cost the host in memory.

#include "tests/blackbox/host_case.h"

namespace brenvale::blackbox {
namespace {

using InterimAnswers = hostCase;

const std::string chunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
    "Connection: close\r\n\r\n";

// A raw answer: the pieces in order; a repeated piece {"text": ..., "count": N}, or without a
// count the last piece sent until the host leaves.
boost::json::object rawAnswer(boost::json::array pieces) { return {{"raw", std::move(pieces)}}; }

boost::json::object repeated(std::string_view text) { return {{"text", text}}; }
boost::json::object repeated(std::string_view text, std::uint64_t count) {
  return {{"text", text}, {"count", count}};
}

struct framingFault {
  std::string name;
  boost::json::object answer;
};

// Chunk framing that never ends, or ends only after far more than any chunk line or trailer.
const std::vector<framingFault> framingFaults = {
    {"endless chunk extension", rawAnswer({chunkedHead + "b;", repeated("a")})},
    {"chunk size of endless leading zeros", rawAnswer({chunkedHead, repeated("0")})},
    {"endless trailer field after a valid body",
     rawAnswer({chunkedHead + "b\r\n{\"ok\":true}\r\n0\r\nX-Trailer: ", repeated("a")})},
    {"endless trailer fields after a valid body",
     rawAnswer({chunkedHead + "b\r\n{\"ok\":true}\r\n0\r\n", repeated("X-Trailer: a\r\n")})},
    {"128 MB chunk extension before a valid body",
     rawAnswer({chunkedHead + "b;", repeated("a", 128u << 20), "\r\n{\"ok\":true}\r\n0\r\n\r\n"})},
};

// The most a run may grow beyond what a small answer costs: far less than these faults took
// (gigabytes), far more than any answer the limits admit needs.
constexpr long allowedGrowthKiB = 32 * 1024;

class AnswerLimits : public hostCase {
 protected:
  // The peak memory of a status run against a small answer, to measure growth from.
  long smallRunPeakKiB() {
    startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
    const childOutcome outcome = ask(statusRequest());
    EXPECT_TRUE(answered(outcome, connectedAnswer({})));
    return outcome.PeakRssKiB;
  }
};

TEST_F(AnswerLimits, EndlessOrHugeChunkFramingIsInvalidBeforeTheDeadline) {
  const long baseline = smallRunPeakKiB();
  struct operation {
    std::string name;
    std::string request;
    std::string target;
    std::chrono::seconds deadline;
  };
  const std::vector<operation> operations = {
      {"status", statusRequest(), "/v1/status", 8s},
      {"action", actionRequest("stop-effects"), "/v1/action", 12s}};
  for (const framingFault& fault : framingFaults) {
    SCOPED_TRACE(fault.name);
    startBridge({{"/v1/status", fault.answer}, {"/v1/action", fault.answer}});
    for (const operation& asked : operations) {
      SCOPED_TRACE(asked.name);
      const childOutcome outcome = ask(asked.request);
      EXPECT_TRUE(answered(outcome, refusal(sentence::invalidResponse)));
      EXPECT_TRUE(endedWellBefore(outcome, asked.deadline, bridge->receivedAt(asked.target)));
      EXPECT_LT(outcome.PeakRssKiB - baseline, allowedGrowthKiB);
    }
  }
}

TEST_F(AnswerLimits, ProbeWithEndlessOrHugeChunkFramingIsUnknown) {
  const long baseline = smallRunPeakKiB();
  for (const framingFault& fault : framingFaults) {
    SCOPED_TRACE(fault.name);
    startBridge({{"/v1/status", bodyAnswer(R"({"ok":true,"backend":"obs"})")},
                 {"/v1/obs-status", fault.answer}});
    const childOutcome outcome = ask(statusRequest());
    EXPECT_TRUE(answered(outcome, connectedAnswer({.backend = "obs"})));
    EXPECT_LT(outcome.PeakRssKiB - baseline, allowedGrowthKiB);
  }
}

TEST_F(AnswerLimits, ChunkExtensionsAndTrailersWithinTheirLimitsAreRead) {
  const std::string body = R"({"ok":true,"version":"7","backend":"none"})";
  const std::string extension = ";name=" + std::string(1000, 'v') + ";flag";
  const std::string trailer = "X-Checksum: " + std::string(2000, 'c') + "\r\nX-Other: 1\r\n";
  startBridge({{"/v1/status", rawAnswer({chunkedHead + "2a" + extension + "\r\n" + body +
                                         "\r\n0;last\r\n" + trailer + "\r\n"})}});
  EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer({.version = "7", .backend = "none"})));
}

// A 1 MiB answer whose catalogue holds as many entries as fit, none of which is kept: what is
// read is checked and dropped, so it costs no more than the answer's own bytes.
TEST_F(AnswerLimits, EmptyCatalogueEntriesCostNoMoreThanTheirBytes) {
  const long baseline = smallRunPeakKiB();
  std::string body = R"({"ok":true,"backend":"none","actions":[{})";
  while (body.size() + 5 <= 1048576) body += ",{}";
  body += "]}";
  const auto file = writeFile("bodies/empty-entries.json", body);
  startBridge({{"/v1/status", {{"bodyFile", file.string()}}}});
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, connectedAnswer({.backend = "none"})));
  // The answer itself, read whole, and a little: not a record for each of its 349 000 entries.
  EXPECT_LT(outcome.PeakRssKiB - baseline, 8 * 1024);
}

// An interim answer before the real one: the application may already be acting, so the
// real answer is what counts.
TEST_F(InterimAnswers, AreSkippedForTheFinalAnswer) {
  const std::string continueHead = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string severalHeads =
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nLink: </panel.css>; rel=preload\r\n\r\n";
  const auto finalAnswer = [](std::string_view code, std::string_view body) {
    return "HTTP/1.1 " + std::string(code) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
  };
  const std::string ok = finalAnswer("200 OK", R"({"ok":true})");
  struct row {
    std::string name;
    std::string raw;
    std::string status;  // the answer to a status request
    std::string action;  // and to an action
  };
  const std::vector<row> rows = {
      {"100 Continue", continueHead + ok, connectedAnswer({}), success(sentence::actionConfirmed)},
      {"100, 102 and 103", severalHeads + ok, connectedAnswer({}),
       success(sentence::actionConfirmed)},
      {"100, then 403", continueHead + finalAnswer("403 Forbidden", R"({"ok":false})"),
       refusal(sentence::sessionExpired), refusal(sentence::sessionExpired)},
      {"100, then nothing", continueHead, refusal(sentence::notReachable),
       refusal(sentence::actionUnconfirmed)},
      // Switching protocols is final: there is no HTTP answer after it.
      {"101 Switching Protocols",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: upgrade\r\n\r\n" + ok,
       refusal(sentence::notConfirmed), refusal(sentence::notConfirmed)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    startBridge({{"/v1/status", rawAnswer({r.raw})}, {"/v1/action", rawAnswer({r.raw})}});
    EXPECT_TRUE(answered(ask(statusRequest()), r.status));
    EXPECT_TRUE(answered(ask(actionRequest("stop-effects")), r.action));
  }
}

}  // namespace
}  // namespace brenvale::blackbox
