/*
 * Feeds scenario texts to parseScenario and checks the behaviours that come out, the texts it must
 * refuse, the wording of its errors and the order in which chooseBehaviour looks. Most scenarios
 * are written inline and use / as the folder. Only the first test needs a real file, and it makes
 * and removes its own folder. Successful parses are asserted before their result is read, because
 * the later lines use it without further checks.
 */
#include "tools/bridge-standin/scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace brenvale::standin {
namespace {

TEST(ScenarioTest, ReadsEveryMember) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("standin-scenario-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The length is given because the first byte is NUL, at which a plain C string would end. The
  // stream is a temporary, so the file is written and closed by the end of this statement, before
  // the parse reads it.
  std::ofstream(dir / "body.bin", std::ios::binary) << std::string("\x00\xff", 2);

  // The text is a raw literal, so \r\n in it reaches the JSON parser as escapes and becomes a real
  // CR LF there.
  auto parsed = parseScenario(R"({
    "/v1/status": {"status": 429, "reason": "Slow Down", "delayMs": 250,
                   "headers": {"Retry-After": "3", "Content-Type": null}, "body": "busy"},
    "/v1/action": {"chunked": true, "bodyHex": "7b 7D",
                   "byId": {"obs-clip": {"stallAfter": 2, "repeat": {"text": "ab", "count": 3}},
                            "sound:airhorn": {"bodyFile": "body.bin", "ignoreToken": true},
                            "pause-rewards": {"raw": "HTTP/1.1 200 OK\r\n"},
                            "stop-effects": {"closeWithoutAnswer": true},
                            "sound-stop-all": {"silent": true}}},
    "/v1/obs-status": {"endless": true, "repeat": {"text": "z"}, "noContentLength": true}
  })",
                              dir);
  // Removed before the first assertion, so a failure leaves nothing behind. The check of the
  // airhorn body further down then also shows that its bytes were read during the parse.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(parsed) << parsed.error().Text;

  const behaviour& status = *parsed->at("/v1/status").Always;
  EXPECT_EQ(status.Status, 429u);
  EXPECT_EQ(status.Reason, "Slow Down");
  EXPECT_EQ(status.Delay.count(), 250);
  ASSERT_EQ(status.Headers.size(), 2u);
  EXPECT_EQ(status.Headers[0].Name, "Retry-After");
  EXPECT_EQ(status.Headers[0].Value, "3");
  EXPECT_EQ(status.Headers[1].Name, "Content-Type");
  // null in the scenario arrives as a header without a value, still in its place in the list.
  EXPECT_FALSE(status.Headers[1].Value);
  EXPECT_EQ(status.Body->Unit, "busy");

  const pathRule& action = parsed->at("/v1/action");
  EXPECT_TRUE(action.Always->Chunked);
  // "7b 7D" decodes to these two bytes: a space between pairs and both letter cases are accepted.
  EXPECT_EQ(action.Always->Body->Unit, "{}");
  const behaviour& clip = action.ByID.at("obs-clip");
  EXPECT_EQ(clip.StallAfter, 2u);
  EXPECT_EQ(clip.Body->Unit, "ab");
  // Unit holds the text once, and size() counts the repeats: 2 bytes times 3.
  EXPECT_EQ(clip.Body->size(), 6u);
  const behaviour& horn = action.ByID.at("sound:airhorn");
  EXPECT_EQ(horn.Body->Unit, std::string("\x00\xff", 2));  // relative to the scenario's folder
  EXPECT_TRUE(horn.IgnoreToken);

  const behaviour& obs = *parsed->at("/v1/obs-status").Always;
  // This repeat has no count, which passes only because endless is set beside it.
  EXPECT_TRUE(obs.Endless && obs.NoContentLength);
  const rawAnswer& trap = *action.ByID.at("pause-rewards").Raw;
  ASSERT_EQ(trap.Pieces.size(), 1u);
  EXPECT_EQ(trap.Pieces[0].Unit, "HTTP/1.1 200 OK\r\n");
  EXPECT_FALSE(trap.Endless);
  EXPECT_TRUE(action.ByID.at("stop-effects").CloseWithoutAnswer);
  EXPECT_TRUE(action.ByID.at("sound-stop-all").Silent);
}

// Covers the list form of raw: plain strings are sent once, a piece with count is repeated, and a
// last piece without count makes the answer endless. The second scenario also shows that delayMs
// may stand beside raw.
TEST(ScenarioTest, RawAnswersAreMadeOfPieces) {
  auto parsed = parseScenario(R"({
    "/v1/status": {"raw": ["HEAD ", {"text": "ab", "count": 3}, " TAIL"]},
    "/v1/obs-status": {"raw": ["2;", {"text": "a"}], "delayMs": 5}
  })",
                              "/");
  ASSERT_TRUE(parsed) << parsed.error().Text;
  const rawAnswer& big = *parsed->at("/v1/status").Always->Raw;
  ASSERT_EQ(big.Pieces.size(), 3u);
  EXPECT_EQ(big.Pieces[1].Unit, "ab");
  EXPECT_EQ(big.Pieces[1].size(), 6u);
  EXPECT_EQ(big.Pieces[2].Unit, " TAIL");
  EXPECT_FALSE(big.Endless);
  const rawAnswer& endless = *parsed->at("/v1/obs-status").Always->Raw;
  ASSERT_EQ(endless.Pieces.size(), 2u);
  EXPECT_EQ(endless.Pieces[1].Unit, "a");
  EXPECT_TRUE(endless.Endless);
}

TEST(ScenarioTest, RejectsMistakes) {
  // Each text should break one rule and be valid otherwise, or it could be refused for a different
  // reason than the one it is here for. "/v1/status?fresh=1" is refused because a key is compared
  // whole with the known paths, query included.
  const char* cases[] = {
      R"(not json)",
      R"([])",
      R"({"v1/status": {}})",
      R"({"/v1/stauts": {}})",
      R"({"/v1/status?fresh=1": {}})",
      R"({"/": {}})",
      R"({"/v1/status": 429})",
      R"({"/v1/status": {"statuss": 429}})",
      R"({"/v1/status": {"status": "429"}})",
      R"({"/v1/status": {"status": 99}})",
      R"({"/v1/status": {"status": 1000}})",
      R"({"/v1/status": {"status": 200.5}})",
      R"({"/v1/status": {"delayMs": -1}})",
      R"({"/v1/status": {"silent": "yes"}})",
      R"({"/v1/status": {"body": "a", "bodyHex": "62"}})",
      R"({"/v1/status": {"bodyHex": "6"}})",
      R"({"/v1/status": {"bodyHex": "zz"}})",
      R"({"/v1/status": {"bodyFile": "/no/such/file"}})",
      R"({"/v1/status": {"repeat": {"text": "a"}}})",
      R"({"/v1/status": {"repeat": {"count": 3}}})",
      R"({"/v1/status": {"repeat": {"text": "ab", "count": 18446744073709551615}}})",
      R"({"/v1/status": {"silent": true, "stallAfter": 3}})",
      R"({"/v1/status": {"endless": true, "closeWithoutAnswer": true}})",
      R"({"/v1/status": {"raw": "x", "rawHex": "78"}})",
      R"({"/v1/status": {"silent": true, "status": 500}})",
      R"({"/v1/status": {"raw": "x", "body": "y"}})",
      R"({"/v1/status": {"raw": []}})",
      R"({"/v1/status": {"raw": 5}})",
      R"({"/v1/status": {"raw": ["a", 5]}})",
      R"({"/v1/status": {"raw": [{"text": "a"}, "b"]}})",
      R"({"/v1/status": {"raw": [{"text": "", "count": 2}]}})",
      R"({"/v1/status": {"raw": [{"text": "a", "count": 2, "more": 1}]}})",
      R"({"/v1/status": {"chunked": true, "noContentLength": true}})",
      R"({"/v1/status": {"headers": {"X-A": "one\r\nX-B: two"}}})",
      R"({"/v1/status": {"headers": {"Bad Name": "x"}}})",
      R"({"/v1/status": {"headers": {"X-A": 3}}})",
      R"({"/v1/status": {"reason": "A\nB"}})",
      R"({"/v1/status": {"byId": {}}})",
      R"({"/v1/action": {"byId": {"obs-clip": {"byId": {}}}}})",
      R"({"/v1/action": {"byId": {"obs-clip": 500}}})",
  };
  for (const char* text : cases) {
    auto parsed = parseScenario(text, "/");
    // Not fatal, so one text that is wrongly accepted does not hide the result of those after it.
    // The error is read only when there is one.
    EXPECT_FALSE(parsed) << text;
    if (!parsed) {
      EXPECT_FALSE(parsed.error().Text.empty());
    }
  }
}

// The stand-in prints these as they are when it refuses to start.
TEST(ScenarioTest, SaysWhereTheMistakeIs) {
  // Pairs of scenario text and the whole message. For syntax errors the column, counted from 1, is
  // that of the first character that does not fit: in the trailing comma case it is the closing
  // brace at 32, just after the comma at 31. When the text ends too early it is one past the end,
  // so 17 characters give column 18.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"/v1/status": {"statuss": 429}})", R"("/v1/status": unknown member "statuss")"},
      {R"({"/v1/status": {"bodyHex": "6"}})", R"("/v1/status".bodyHex: odd number of hex digits)"},
      {R"({"/v1/status": {"bodyFile": "/no/such/file"}})",
       R"("/v1/status".bodyFile: cannot read /no/such/file)"},
      {R"({"/v1/status": {"bodyFile": "/"}})", R"("/v1/status".bodyFile: / is a directory)"},
      {R"({"/v1/status": {"silent": true, "status": 500}})",
       R"("/v1/status": status has no meaning with silent)"},
      {R"({"/v1/status": {"byId": {}}})", R"("/v1/status".byId: is only for "/v1/action")"},
      {R"({"/v1/action": {"byId": {"obs-clip": {"repeat": {"text": "a"}}}}})",
       R"("/v1/action".byId."obs-clip".repeat: needs count (only an endless body goes without))"},
      {R"({"/v1/stauts": {"status": 500}})",
       R"("/v1/stauts": is no path the stand-in answers: use "/v1/status", "/v1/action" or )"
       R"("/v1/obs-status")"},
      {"not json", "scenario is not JSON: syntax error at line 1, column 1"},
      {"{\n  \"/v1/status\": {\"status\": 429,}\n}",
       "scenario is not JSON: syntax error at line 2, column 32"},
      // Columns count characters: the three letters of "Zoë" are four bytes.
      {"{\"/v1/status\": {\"reason\": \"Zoë\" \"status\": 429}}",
       "scenario is not JSON: syntax error at line 1, column 33"},
      {"{\"/v1/status\": {}", "scenario is not JSON: incomplete JSON at line 1, column 18"},
      {"{} {}", "scenario is not JSON: extra data at line 1, column 4"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parseScenario(text, "/");
    // Fatal here, unlike in RejectsMistakes, because the next line reads the error in any case.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().Text, message);
  }
}

TEST(ScenarioTest, ChoosesByIDThenThePathThenNothing) {
  auto parsed = parseScenario(R"({
    "/v1/action": {"status": 500, "byId": {"obs-clip": {"status": 503}}},
    "/v1/status": {}
  })",
                              "/");
  ASSERT_TRUE(parsed) << parsed.error().Text;
  EXPECT_EQ(chooseBehaviour(*parsed, "/v1/action", "obs-clip")->Status, 503u);
  // An id that byId does not list falls back to the path's own behaviour, and so does a request
  // without an id.
  EXPECT_EQ(chooseBehaviour(*parsed, "/v1/action", "obs-replay")->Status, 500u);
  EXPECT_EQ(chooseBehaviour(*parsed, "/v1/action", std::nullopt)->Status, 500u);
  const behaviour* empty = chooseBehaviour(*parsed, "/v1/status", std::nullopt);
  ASSERT_NE(empty, nullptr);  // {} still replaces the answer, with every default
  EXPECT_FALSE(empty->Status);
  // The scenario does not name this path, so there is no behaviour at all, unlike the empty one
  // above.
  EXPECT_EQ(chooseBehaviour(*parsed, "/v1/obs-status", std::nullopt), nullptr);

  // With nothing beside byId there is no behaviour to fall back to, so an id that is not listed
  // gets the normal answer.
  auto idsOnly = parseScenario(R"({"/v1/action": {"byId": {"obs-clip": {"status": 503}}}})", "/");
  ASSERT_TRUE(idsOnly) << idsOnly.error().Text;
  EXPECT_NE(chooseBehaviour(*idsOnly, "/v1/action", "obs-clip"), nullptr);
  EXPECT_EQ(chooseBehaviour(*idsOnly, "/v1/action", "obs-replay"), nullptr);
}

}  // namespace
}  // namespace brenvale::standin
