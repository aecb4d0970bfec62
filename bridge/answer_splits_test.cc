// The bridge's answer decoded as it arrives gives what the whole body gives, wherever its reads
// end and whatever the window: the same record, or the same failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "bridge/bridge_result.h"
#include "bridge/http_answer.h"
#include "bridge/operation.h"
#include "tests/support/fake_streams.h"

namespace brenvale {
namespace {

using testing::splitSource;

// A decoded answer written out whole, for comparing and for showing what differs.
std::string described(const result<bridgeResult>& decoded) {
  if (!decoded)
    return "failure " + std::to_string(static_cast<int>(decoded.error().Kind)) + " " +
           decoded.error().Text;
  const bridgeResult& r = *decoded;
  std::string out = "ok " + std::to_string(r.OK) + std::to_string(r.Shield) +
                    std::to_string(r.Paused) + std::to_string(r.RewardConnected) +
                    std::to_string(r.ClipReplay) + " error " + r.Error + " version " + r.Version +
                    " backend " + r.Backend;
  for (const auto* list : {&r.Actions, &r.Soundpads}) {
    if (!*list) {
      out += " | absent";
      continue;
    }
    out += " | " + std::to_string((*list)->size()) + ":";
    for (const action& entry : **list) out += " [" + entry.ID + "] [" + entry.Label + "]";
  }
  return out;
}

// Whether a decoded answer is the whole body's; else where the two first differ.
::testing::AssertionResult sameAs(const std::string& whole, const std::string& got) {
  if (got == whole) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(std::ranges::mismatch(whole, got).in1 - whole.begin());
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "the whole body gives ..." << ::testing::PrintToString(whole.substr(from, 120))
         << ", this gives ..." << ::testing::PrintToString(got.substr(from, 120));
}

// The windows tried: the least the reader takes, a small one that entries outgrow, and the
// product's (on Windows 262144 bytes, which only a longer answer than these fills).
constexpr std::size_t windows[] = {1, 64, platform::longReadSize};

// count entries that pass, "sound:" ones numbered from first, each followed by a comma.
std::string keptEntries(std::size_t count, std::size_t first = 0) {
  std::string entries;
  for (std::size_t i = first; i < first + count; ++i)
    entries += R"({"id":"sound:)" + std::to_string(i) + R"(","label":"L"},)";
  return entries;
}

// Entries to put past the 500 kept, and among them: escaped and UTF-8 names and values,
// surrogates, nesting, numbers and literals, in compact text and with blanks.
const std::vector<std::string> unusualEntries = {
    R"({"id":"sound:x","label":"L","gr\u00f6\u00dfe":1})",
    "{\"id\":\"sound:x\",\"größe\":\"v\",\"label\":\"L\"}",
    R"({"\u0069d":"sound:\u00e9","LABEL":"\ud83d\ude00"})",
    R"({"id":"sound:\ud800","label":"\udc00\ud83d\u0041"})",
    "{\"id\":\"sound:\xE2\x82\xAC\xF0\x9F\x8E\xB5\",\"label\":\"\xFF\xC3\x28\xED\xA0\x80\"}",
    R"({"id":"sound:q\"\\\/\b\f\n\r\t","label":"x"})",
    R"({"id":"sound:n","label":"n","n":[0,-0,1.5,-2.5e+10,3E-3,12345678901234567890],"t":true})",
    R"({"id":"sound:d","label":"d","deep":[[{"a":[{},[],null,false]}]],"e":{}})",
    R"( { "id" : "sound:w" , "label" : "w" } )",
    "null",
    "{}",
    R"({"label":"first","id":"sound:o"})",
    R"({"\ud83d":1})",
};

// A status answer whose sound pads hold `before` entries that pass, then the unusual ones,
// then last, with the actions after.
std::string catalogueAnswer(std::size_t before, std::string_view last) {
  std::string unusual;
  for (const std::string& entry : unusualEntries) unusual += entry + ",";
  return R"({"ok":true,"version":"3.1","backend":"none","soundpads":[)" + keptEntries(before) +
         unusual + std::string(last) + R"(],"actions":[{"id":"stream-transform:a","label":"A"}]})";
}

struct document {
  std::string Name;
  std::string Body;
  // Where every byte is a split point, from there to the end: the rest is cut at fewer.
  std::size_t EveryByteFrom = 0;
};

std::vector<document> corpus() {
  std::vector<document> all = {
      {"plain",
       R"({"ok":true,"error":"","version":"3.1","backend":"obs","shield":true,)"
       R"("paused":false,"rewardConnected":true,"clipReplay":false,"actions":[{"id":)"
       R"("stream-transform:a","label":"A"}],"soundpads":[{"id":"sound:1","label":"One"}]})"},
      {"escapes", R"({"ok":true,"version":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00",)"
                  R"("backend":"\ud800\udc00\ud83d\u0041\ud83dx\ud83d","error":"\u0000"})"},
      {"UTF-8",
       "{\"ok\":true,\"version\":\"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"backend\":"
       "\"\xFF\xC3\xE2\x82\xF0\x9F\x98\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xC3\"}"},
      {"names", R"({"OK":true,"\u0076ersion":"a","VERSION":"b","ſoundpads":[],"gr\u00f6\u00dfe":1,)"
                "\"größe\":2,\"\\ud83d\":3,\"\\ud83d\\u0041\":4,\"ok\":true}"},
      {"numbers and literals",
       R"({"ok":true,"n":[0,-0,10,-1.5,2e5,2E+5,-3.25e-7,123456789012345678901234567890],)"
       R"("l":[true,false,null],"shield":null,"paused":true})"},
      {"nesting", R"({"ok":true,"deep":[[[{"a":{"b":[{"c":[]}]}}]]],"o":{"x":{"y":{}}}})"},
      {"blanks",
       " \t\r\n{ \"ok\" : true , \"actions\" : [ { \"id\" : \"stream-transform:b\" , "
       "\"label\" : \"B\" } , null ] , \"soundpads\" : null }\n "},
      {"refusal", R"({"ok":false,"error":"Shield \u00e9 mode","version":"x"})"},
      {"null", "null"},
      // Refused, each for one fault.
      {"empty", ""},
      {"blank", "  "},
      {"not an object", R"([{"ok":true}])"},
      {"bad escape", R"({"ok":true,"version":"a\qb"})"},
      {"bad unicode escape", R"({"ok":true,"version":"\u12G4"})"},
      {"control character", "{\"ok\":true,\"version\":\"a\x01\"}"},
      {"wrong kind", R"({"ok":true,"version":3})"},
      {"not an integer", R"({"ok":true,"n":1.})"},
      {"bad literal", R"({"ok":tru})"},
      {"cut short", R"({"ok":true,"version":"abc)"},
      {"cut in an escape", R"({"ok":true,"version":"\ud83d\u)"},
      {"unclosed", R"({"ok":true,"actions":[)"},
      {"trailing comma", R"({"ok":true,})"},
      {"trailing input", R"({"ok":true} x)"},
      {"second value", R"({"ok":true}{})"},
      {"bad entry", R"({"ok":true,"soundpads":[{"id":5}]})"},
      {"bad list", R"({"ok":true,"soundpads":{}})"},
  };
  // Kept entries and unusual ones among them.
  all.push_back({"a few entries", catalogueAnswer(3, keptEntries(3, 1000) + "null")});
  // Past the 500 kept: every entry is checked and none kept, and a fault is still found.
  const std::size_t tail = catalogueAnswer(500, "").find(unusualEntries.front()) - 40;
  all.push_back({"past the 500 kept", catalogueAnswer(500, keptEntries(4, 1000) + "{}"), tail});
  all.push_back({"the 500th kept among the unusual",
                 catalogueAnswer(497, keptEntries(4, 1000) + "{}"),
                 catalogueAnswer(497, "").find(unusualEntries.front()) - 40});
  all.push_back({"a lone surrogate named last", catalogueAnswer(500, R"({"\ud83d":1})"), tail});
  for (const char* fault : {R"({"id":1})", R"({"id":"a\q"})", R"({"id":"a","label":"b"])",
                            R"({"id":"a",})", "[]", "\"sound:x\"", "{\"id\":\"a\x1F\"}"}) {
    const std::string body = catalogueAnswer(500, keptEntries(2, 1000) + fault);
    all.push_back(
        {std::string("a fault past the 500 kept: ") + fault, body, body.rfind(fault) - 80});
  }
  return all;
}

// Split points: every byte from a document's EveryByteFrom on, every 97th before it.
std::vector<std::size_t> splitPoints(const document& d) {
  std::vector<std::size_t> points;
  for (std::size_t at = 0; at < d.EveryByteFrom; at += 97) points.push_back(at);
  for (std::size_t at = d.EveryByteFrom; at <= d.Body.size(); ++at) points.push_back(at);
  return points;
}

result<bridgeResult> decodedInReads(const std::string& body, std::vector<std::size_t> splits,
                                    bool lengthKnown, std::size_t window) {
  splitSource source(body, std::move(splits));
  return bridgeResultFromSource(
      source, lengthKnown ? std::optional<std::uint64_t>(body.size()) : std::nullopt, window);
}

// A read ending at any byte, and reads ending at many, decode as the whole body does, with the
// length known or not, through any window.
TEST(BridgeResultFromSource, GivesWhatTheWholeBodyGivesWhereverReadsEnd) {
  std::mt19937 random(25);
  for (const document& d : corpus()) {
    SCOPED_TRACE(d.Name);
    const std::string whole = described(bridgeResultFromBody(d.Body));
    for (const std::size_t window : windows) {
      // A length known changes the window only when it is shorter than the window.
      std::vector<bool> lengths = {false};
      if (d.Body.size() < window) lengths.push_back(true);
      for (const bool lengthKnown : lengths) {
        SCOPED_TRACE("window " + std::to_string(window) + (lengthKnown ? ", length known" : ""));
        for (const std::size_t split : splitPoints(d)) {
          ASSERT_TRUE(
              sameAs(whole, described(decodedInReads(d.Body, {split}, lengthKnown, window))))
              << "a read ending at byte " << split;
        }
        for (int round = 0; round < 20; ++round) {
          std::vector<std::size_t> splits(1 + random() % 16);
          for (std::size_t& at : splits) at = random() % (d.Body.size() + 1);
          ASSERT_TRUE(sameAs(whole, described(decodedInReads(d.Body, splits, lengthKnown, window))))
              << "reads ending at " << ::testing::PrintToString(splits);
        }
      }
    }
  }
}

// An answer of exactly the size limit, and one of a byte more, sent with its length and in a
// chunk, as the client reads it: decoded as it arrives, the first gives what its whole body
// gives and the second is too large, wherever the reads end.
TEST(BridgeResultFromSource, GivesWhatTheWholeBodyGivesAtTheSizeLimit) {
  std::string filled = R"({"ok":true,"version":"3.1","soundpads":[)" + keptEntries(500);
  for (const std::string& entry : unusualEntries) filled += entry + ",";
  for (std::size_t i = 1000; filled.size() < maxAnswerSize - 1000; ++i)
    filled +=
        R"({"id":"sound:)" + std::to_string(i) + R"(","label":"gr\u00f6\u00dfer \ud83d\ude00"},)";
  std::mt19937 random(1);
  for (const std::size_t size : {std::size_t{maxAnswerSize}, std::size_t{maxAnswerSize} + 1}) {
    const std::string ending = R"("}]})";
    std::string body = filled + R"({"id":"sound:last","label":")";
    body += std::string(size - body.size() - ending.size(), 'x') + ending;
    ASSERT_EQ(body.size(), size);
    std::ostringstream chunkSize;
    chunkSize << std::hex << body.size();
    const std::pair<std::string, std::string> framings[] = {
        {"Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", ""},
        {"Transfer-Encoding: chunked\r\n\r\n" + chunkSize.str() + "\r\n", "\r\n0\r\n\r\n"}};
    for (const auto& [before, after] : framings) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + before.substr(0, 8));
      const std::string start = "HTTP/1.1 200 OK\r\n" + before;
      const std::string answer = start + body + after;
      testing::memorySource whole(answer);
      auto received = http::receiveAnswer(whole, maxAnswerSize);
      const std::string wholeResult = described(received ? bridgeResultFromBody(received->Body)
                                                         : result<bridgeResult>(received.error()));
      EXPECT_EQ(wholeResult.starts_with("failure"), size > std::size_t{maxAnswerSize});
      std::vector<std::vector<std::size_t>> layouts;
      for (std::size_t back = 0; back <= 16; ++back)
        layouts.push_back({start.size() + size - back});
      for (int round = 0; round < 4; ++round) {
        std::vector<std::size_t> splits(1 + random() % 16);
        for (std::size_t& at : splits) at = random() % answer.size();
        layouts.push_back(std::move(splits));
      }
      for (const std::size_t window : {std::size_t{64}, std::size_t{65536}, std::size_t{262144}}) {
        for (const auto& splits : layouts) {
          splitSource connection(answer, splits);
          http::answerReader reader(connection);
          ASSERT_TRUE(reader.readHead());
          ASSERT_TRUE(
              sameAs(wholeResult, described(bridgeResultFromSource(reader.body(maxAnswerSize),
                                                                   reader.bodyLength(), window))))
              << "window " << window << ", reads ending at " << ::testing::PrintToString(splits);
        }
      }
    }
  }
}

}  // namespace
}  // namespace brenvale
