// The status record: back end, version, flags, broadcast probe, catalogues, and its size.

#include "tests/blackbox/host_case.h"
#include "tests/blackbox/loopback.h"

namespace brenvale::blackbox {
namespace {

using StatusReport = hostCase;
using BroadcastProbe = hostCase;

// Written out as text instead of being built with connectedAnswer, so the defaults and the order
// of the members are pinned independently of that helper.
constexpr std::string_view okOnly =
    R"({"ok":true,"message":"Connected to Brenvale.","status":{"version":"","backend":"unknown","shield":false,)"
    R"("paused":false,"rewardConnected":false,"clipReplay":false,"broadcastState":"unknown",)"
    R"("transformations":[],"sounds":[]}})";

// The comparison is exact: "OBS" and "obs " both become "unknown", with no trimming and no change
// of case.
std::string normalBackend(const std::string& backend) {
  return backend == "obs" || backend == "studio" || backend == "none" ? backend : "unknown";
}

// What the host must make of the stand-in's built-in sample, worked out from the sample.
expectedStatus fromSample(std::string_view sample, const std::string& stream) {
  // Parsing throws if the sample is not a JSON object, which fails the calling test instead of
  // giving a half-filled expectation.
  const boost::json::object parsed = boost::json::parse(sample).as_object();
  // A flag counts as true only when it is present and a real JSON true; a missing member or
  // another type gives false.
  auto flag = [&](std::string_view name) {
    const boost::json::value* v = parsed.if_contains(name);
    return v != nullptr && v->is_bool() && v->get_bool();
  };
  // Copies entries as they stand, without the checks and the limit of 500 that the host applies.
  // The expectation therefore holds only while the sample has valid, distinct entries within that
  // limit.
  auto list = [&](std::string_view name) {
    std::vector<catalogueEntry> entries;
    if (const boost::json::value* v = parsed.if_contains(name)) {
      for (const boost::json::value& entry : v->as_array())
        entries.push_back({text(entry.at("id")), text(entry.at("label"))});
    }
    return entries;
  };
  expectedStatus expected;
  const std::string version = parsed.contains("version") ? text(parsed.at("version")) : "";
  // The limit is inclusive and counts bytes: 40 pass, 41 give "unknown", while a missing version
  // stays empty.
  expected.version = version.size() <= 40 ? version : "unknown";
  expected.backend = normalBackend(parsed.contains("backend") ? text(parsed.at("backend")) : "");
  expected.shield = flag("shield");
  expected.paused = flag("paused");
  expected.rewardConnected = flag("rewardConnected");
  expected.clipReplay = flag("clipReplay");
  // The stream state is used only for the two back ends that are probed; for "none" and "unknown"
  // the caller's value is dropped, because the host never asks.
  expected.broadcastState =
      expected.backend == "obs" || expected.backend == "studio" ? stream : "unknown";
  // The bridge's "actions" and "soundpads" are called transformations and sounds in the host's
  // response.
  expected.transformations = list("actions");
  expected.sounds = list("soundpads");
  return expected;
}

// Entries are neither checked nor made unique, so tests can send invalid and repeated ones; the
// serializer takes care of quotes and control characters.
std::string bridgeEntries(const std::vector<catalogueEntry>& entries) {
  boost::json::array list;
  for (const catalogueEntry& e : entries)
    list.push_back(boost::json::object{{"id", e.id}, {"label", e.label}});
  return boost::json::serialize(list);
}

// {"ok":true, `members`..., "actions":[...], "soundpads":[...]}
std::string bridgeStatus(const std::vector<catalogueEntry>& actions,
                         const std::vector<catalogueEntry>& soundpads,
                         std::string_view members = R"("backend":"none")") {
  // The members go in as raw text between two commas, so they must be at least one valid JSON
  // member without a comma at either end.
  return R"({"ok":true,)" + std::string(members) + R"(,"actions":)" + bridgeEntries(actions) +
         R"(,"soundpads":)" + bridgeEntries(soundpads) + "}";
}

// Makes a run of distinct entries: prefix "sound:", from 0, count 2 gives sound:e0 with "Entry 0"
// and sound:e1 with "Entry 1".
std::vector<catalogueEntry> numbered(std::string_view prefix, std::size_t from, std::size_t count,
                                     std::size_t labelLength = 0) {
  std::vector<catalogueEntry> entries;
  for (std::size_t i = from; i < from + count; ++i) {
    std::string label = "Entry " + std::to_string(i);
    // Fills the label with dots to the exact length, and would cut it if it were longer. Dots need
    // no escaping, so the length in the response stays the same.
    if (labelLength > 0) label.resize(labelLength, '.');
    entries.push_back({std::string(prefix) + "e" + std::to_string(i), label});
  }
  return entries;
}

TEST_F(StatusReport, StandinSampleGivesTheExpectedResponse) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live stream" : "offline");
    startBridge({}, {.live = live});
    // The expectation comes from what this very bridge serves, fetched directly with the same
    // token, so the test need not repeat the sample's contents.
    const auto sample =
        httpGetBody(bridge->port(), "/v1/status", "Bearer " + std::string(bridgeToken));
    // Has to stop the test, since the optional is dereferenced below.
    ASSERT_TRUE(sample);
    EXPECT_TRUE(answered(ask(statusRequest()),
                         connectedAnswer(fromSample(*sample, live ? "live" : "offline"))));
  }
}

TEST_F(StatusReport, ResultWithOkAloneGivesTheEmptyRecord) {
  startBridge({{"/v1/status", bodyAnswer(R"({"ok":true})")}});
  EXPECT_TRUE(answered(ask(statusRequest()), okOnly));
  // Without a back end in the answer there is nothing to probe, so the state is "unknown" without
  // a second request.
  EXPECT_TRUE(bridge->requestsTo("/v1/obs-status").empty());
}

TEST_F(StatusReport, FlagsAreCopied) {
  // The one false flag stands among three true ones, so a mix-up between members shows. A null
  // list and an empty one both have to give an empty catalogue.
  startBridge(
      {{"/v1/status",
        bodyAnswer(
            R"({"ok":true,"backend":"none","shield":true,"paused":true,"rewardConnected":false,)"
            R"("clipReplay":true,"actions":null,"soundpads":[]})")}});
  EXPECT_TRUE(answered(
      ask(statusRequest()),
      connectedAnswer({.backend = "none", .shield = true, .paused = true, .clipReplay = true})));
}

TEST_F(StatusReport, BackEndOtherThanObsOrStudioSendsNoProbe) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"("backend":"OBS")", "unknown"},  {R"("backend":" obs")", "unknown"},
      {R"("backend":"obs ")", "unknown"}, {R"("backend":"Studio")", "unknown"},
      {R"("backend":"")", "unknown"},     {R"("backend":null)", "unknown"},
      {R"("version":"1")", "unknown"},    {R"("backend":"none")", "none"},
  };
  for (const auto& [members, backend] : rows) {
    SCOPED_TRACE(members);
    // The stream is live on purpose: a probe sent by mistake could then turn the state into "live"
    // as well as appear in the log.
    startBridge({{"/v1/status", bodyAnswer(R"({"ok":true,)" + members + "}")}}, {.live = true});
    const childOutcome outcome = ask(statusRequest());
    expectedStatus expected{.backend = backend};
    // This row has a version in place of a back end, so the version must appear although the back
    // end is unknown.
    if (members.starts_with(R"("version")")) expected.version = "1";
    EXPECT_TRUE(answered(outcome, connectedAnswer(expected)));
    EXPECT_TRUE(bridge->requestsTo("/v1/obs-status").empty());
  }
}

TEST_F(StatusReport, VersionUpTo40BytesPassesAndALongerOneIsUnknown) {
  std::string twenty;
  // Each é takes two bytes, so twenty of them are exactly 40 bytes. One more makes 42 bytes in
  // only 21 characters, which tells a limit in bytes from one in characters.
  for (int i = 0; i < 20; ++i) twenty += "\xc3\xa9";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {std::string(40, 'v'), std::string(40, 'v')},
      {std::string(41, 'v'), "unknown"},
      {twenty, twenty},
      {twenty + "\xc3\xa9", "unknown"},
      {"", ""},
      {"2.4 <beta> & co", "2.4 <beta> & co"},
  };
  for (const auto& [version, expected] : rows) {
    SCOPED_TRACE(version);
    startBridge({{"/v1/status", bodyAnswer(boost::json::serialize(boost::json::object{
                                    {"ok", true}, {"version", version}, {"backend", "none"}}))}});
    EXPECT_TRUE(
        answered(ask(statusRequest()), connectedAnswer({.version = expected, .backend = "none"})));
  }
}

TEST_F(StatusReport, CatalogueKeepsTheFirst500ValidEntries) {
  // Each entry breaks one rule: wrong prefix, nothing after the prefix, empty label, label of 513
  // bytes, control character in the identifier, and an identifier of 17 + 240 = 257 bytes.
  std::vector<catalogueEntry> invalidFirst = {
      {"sound:x", "a sound in the transformations"},
      {"stream-transform:", "the prefix alone"},
      {"stream-transform:e0", ""},
      {"stream-transform:e1", std::string(513, 'l')},
      {"stream-transform:a\nb", "a line feed"},
      {"stream-transform:" + std::string(240, 'i'), "257 bytes"},
  };
  // The invalid entries come first and two of them use e0 and e1, which return later with good
  // labels. Dropped entries must therefore neither take one of the 500 places nor reserve their
  // identifier.
  std::vector<catalogueEntry> actions = invalidFirst;
  const auto valid = numbered("stream-transform:", 0, 600);
  actions.insert(actions.end(), valid.begin(), valid.end());
  actions.push_back(valid[0]);  // a repeated identifier, even after the first 500
  const auto sounds = numbered("sound:", 0, 600);

  startBridge({{"/v1/status", bodyAnswer(bridgeStatus(actions, sounds))}});
  expectedStatus expected{.backend = "none"};
  // The host keeps e0 to e499 in the order sent. The limit applies to each catalogue separately,
  // so the sounds get 500 places of their own.
  expected.transformations.assign(valid.begin(), valid.begin() + 500);
  expected.sounds.assign(sounds.begin(), sounds.begin() + 500);
  EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer(expected)));
}

TEST_F(StatusReport, CatalogueEntriesArriveUnchangedAndEscaped) {
  // The second entry sits on both limits, with an identifier of 17 + 239 = 256 bytes and a label
  // of 512. Control characters and line separators are allowed in a label, though not in an
  // identifier.
  const std::vector<catalogueEntry> actions = {
      {"stream-transform:say \"hi\" \\ <b>&", "Mirror <on> & \"off\""},
      {"stream-transform:" + std::string(239, 'x'), std::string(512, 'L')},
      {"stream-transform:sep", "line\u2028paragraph\u2029tab\tend\x01"},
      {"stream-transform:dup", ""},
      {"stream-transform:dup", "second, with a label"},
      {"stream-transform:dup", "third"},
  };
  const std::vector<catalogueEntry> sounds = {
      {"sound: spaced ", "  blanks kept  "},
      {"sound:\xc3\xa9t\xc3\xa9", "\xe2\x99\xaa \xf0\x9f\x8e\xb5"},
      {"sound-stop-all", "not a sound pad"},
  };
  startBridge({{"/v1/status", bodyAnswer(bridgeStatus(actions, sounds))}});
  expectedStatus expected{.backend = "none"};
  // Index 3 is missing because its label is empty, so the second "dup" is the first valid one and
  // is kept, and the third is a repeat.
  expected.transformations = {actions[0], actions[1], actions[2], actions[4]};
  // "sound-stop-all" is left out because it lacks the prefix "sound:" with its colon.
  expected.sounds = {sounds[0], sounds[1]};
  const childOutcome outcome = ask(statusRequest());
  EXPECT_TRUE(answered(outcome, connectedAnswer(expected)));
  // Looks at the written bytes themselves, because parsed JSON would look the same whether <, >
  // and & were escaped or not.
  EXPECT_NE(outcome.Out.find(R"("label":"Mirror \u003con\u003e \u0026 \"off\"")"),
            std::string::npos);
  EXPECT_NE(outcome.Out.find(R"(line\u2028paragraph\u2029tab\tend\u0001)"), std::string::npos);
}

TEST_F(StatusReport, InvalidUtf8InALabelArrivesAsReplacementCharacter) {
  // The byte ff can never occur in UTF-8. It stands between two ordinary letters, which must both
  // survive.
  const std::string body =
      R"({"ok":true,"backend":"none","soundpads":[{"id":"sound:x","label":"a)" +
      std::string("\xff", 1) + R"(b"}]})";
  std::string hex;
  for (const char c : body) {
    constexpr std::string_view digits = "0123456789abcdef";
    // The cast comes before the shift because a negative char would give an index outside the
    // digits; ff becomes "ff" this way.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0x0F];
  }
  startBridge({{"/v1/status", {{"bodyHex", hex}}}});
  expectedStatus expected{.backend = "none"};
  // The literal is split because the letter b is also a hex digit and would otherwise be taken
  // into the escape before it.
  expected.sounds = {{"sound:x",
                      "a\xef\xbf\xbd"
                      "b"}};
  EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer(expected)));
}

TEST_F(StatusReport, FullCataloguesWithLongestLabelsArriveWhole) {
  // A thousand labels of 512 plain bytes come to 512000, and with identifiers and punctuation the
  // response still stays below 1048576 bytes, so nothing may be cut or refused.
  const auto actions = numbered("stream-transform:", 0, 500, 512);
  const auto sounds = numbered("sound:", 0, 500, 512);
  const auto file = writeFile("bodies/status.json", bridgeStatus(actions, sounds));
  startBridge({{"/v1/status", {{"bodyFile", file.string()}}}});
  expectedStatus expected{.backend = "none", .transformations = actions, .sounds = sounds};
  EXPECT_TRUE(answered(ask(statusRequest()), connectedAnswer(expected)));
}

TEST_F(StatusReport, ResponseThatEscapingPushesPastTheLimitIsNotWrittenAtAll) {
  // About half a megabyte from the bridge; six bytes for each <, > and & in the response.
  const std::string label = [] {
    std::string l;
    while (l.size() < 512) l += "<>&";
    // The loop ends at 171 * 3 = 513 characters, one too many for a valid label, so the last one
    // is cut off.
    l.resize(512);
    return l;
  }();
  auto actions = numbered("stream-transform:", 0, 500);
  auto sounds = numbered("sound:", 0, 500);
  for (auto& e : actions) e.label = label;
  for (auto& e : sounds) e.label = label;
  const std::string body = bridgeStatus(actions, sounds);
  // Makes sure that the bridge's own body is below the limit, so that the growth from escaping is
  // the cause: a label of 512 characters becomes 3072 bytes, about three million for all.
  ASSERT_LT(body.size(), 1048576u);
  const auto file = writeFile("bodies/status.json", body);
  startBridge({{"/v1/status", {{"bodyFile", file.string()}}}});
  // Nothing at all is written, neither a shortened catalogue nor a refusal.
  EXPECT_TRUE(answeredNothing(ask(statusRequest())));
}

// Entries whose response comes to exactly `size` bytes: labels of < fill it, and the last
// entry's identifier and label make up the rest to the byte.
std::vector<catalogueEntry> entriesForResponseOf(std::size_t size) {
  // The fixed part of the response, with both catalogues empty; the entries and their commas are
  // added to it.
  const std::size_t empty = connectedAnswer({.backend = "none"}).size();
  // Measures an entry as the host escapes it. The quotes around both strings have to come with
  // hostJsonString, because the literal has none.
  auto entrySize = [](const catalogueEntry& e) {
    return hostJsonString(e.id).size() + hostJsonString(e.label).size() +
           std::string_view(R"({"id":,"label":})").size();
  };
  std::vector<catalogueEntry> entries;
  std::size_t total = empty;
  const catalogueEntry full{"", std::string(512, '<')};
  for (std::size_t i = 0;; ++i) {
    catalogueEntry next{"stream-transform:f" + std::to_string(i), full.label};
    // Every entry but the first also costs a comma.
    const std::size_t grown = total + entrySize(next) + (entries.empty() ? 0 : 1);
    // Leaves at least 100 bytes for the last entry, enough for its fixed text and for the
    // subtractions below not to wrap round. A full entry takes about 3100 bytes, so some 340 fill
    // the response, well within the 500 the host keeps.
    if (grown + 100 > size) break;
    total = grown;
    entries.push_back(std::move(next));
  }
  // The last entry: "stream-transform:" + j bytes as id, n plain bytes and m < as label.
  const std::size_t q =
      size - total - 1 - std::string_view(R"({"id":"stream-transform:","label":""})").size();
  // The q bytes left are split into j + n + 6 * m. Taking 2 off first keeps a byte each for
  // identifier and label: q = 100 gives m = 16, rest = 4, j = 1, n = 3, and 1 + 3 + 96 = 100.
  const std::size_t m = std::min<std::size_t>(507, (q - 2) / 6);
  const std::size_t rest = q - 6 * m;
  // Whatever the label cannot hold within 512 bytes moves to the identifier: q = 3100 gives m =
  // 507, rest = 58, j = 53 and n = 5, so the label is exactly 512 long.
  const std::size_t j = std::max<std::size_t>(1, rest > 512 - m ? rest - (512 - m) : 1);
  const std::size_t n = rest - j;
  entries.push_back(
      {"stream-transform:" + std::string(j, 'z'), std::string(n, 'a') + std::string(m, '<')});
  return entries;
}

TEST_F(StatusReport, ResponseOfExactly1048576BytesIsWrittenAndOneByteMoreIsNot) {
  for (const std::size_t size : {std::size_t{1048576}, std::size_t{1048577}}) {
    SCOPED_TRACE(size);
    expectedStatus expected{.backend = "none", .transformations = entriesForResponseOf(size)};
    const std::string response = connectedAnswer(expected);
    // Checks the arithmetic of entriesForResponseOf first; if it were off by a byte, the test
    // would no longer stand on the limit.
    ASSERT_EQ(response.size(), size);
    const auto file = writeFile("bodies/status.json", bridgeStatus(expected.transformations, {}));
    startBridge({{"/v1/status", {{"bodyFile", file.string()}}}});
    const childOutcome outcome = ask(statusRequest());
    if (size == 1048576) {
      EXPECT_TRUE(answered(outcome, response));
      // 1048576 is 0x00100000, sent lowest byte first. The length leaves out its own four bytes,
      // and the limit applies to the text after them.
      EXPECT_EQ(printable(outcome.Out.substr(0, 4)), printable(std::string("\x00\x00\x10\x00", 4)));
    } else {
      EXPECT_TRUE(answeredNothing(outcome));
    }
  }
}

// The probe's answer, for both back ends that have one.
TEST_F(BroadcastProbe, ProbeAnswerGivesTheBroadcastState) {
  const std::string live = R"({"ok":true,"stream":true})";
  std::string padded16384 = live;
  // Blanks after the object are valid JSON, so the two padded bodies differ only in size: 16384
  // bytes are accepted and 16385 are not.
  padded16384.resize(16384, ' ');
  std::string padded16385 = live;
  padded16385.resize(16385, ' ');
  // Only a complete 200 answer with a true "ok" and a boolean "stream" gives a state. Member names
  // match in any case, as the third row shows, but the text "true" does not count as a boolean.
  const std::vector<std::pair<std::string, boost::json::object>> rows = {
      {"live", bodyAnswer(live)},
      {"offline", bodyAnswer(R"({"ok":true,"stream":false})")},
      {"live", bodyAnswer(R"({"OK":true,"Stream":true,"viewers":12})")},
      {"unknown", bodyAnswer(R"({"ok":true})")},
      {"unknown", bodyAnswer(R"({"ok":true,"stream":null})")},
      {"unknown", bodyAnswer(R"({"ok":false,"stream":true})")},
      {"unknown", bodyAnswer(R"({"stream":true})")},
      {"unknown", bodyAnswer(R"({"ok":true,"stream":"true"})")},
      {"unknown", bodyAnswer(R"({"ok":true,"stream":true} {})")},
      {"unknown", bodyAnswer("")},
      {"unknown", bodyAnswer(live, {{"status", 500}})},
      {"unknown", bodyAnswer(live, {{"status", 201}})},
      {"unknown", bodyAnswer(live, {{"status", 403}})},
      {"unknown", bodyAnswer(live, {{"status", 302},
                                    {"headers", {{"Location", "http://127.0.0.1:{port}/trap"}}}})},
      {"live", bodyAnswer(padded16384)},
      {"unknown", bodyAnswer(padded16385)},
      {"unknown", {{"endless", true}}},
      {"unknown", {{"closeWithoutAnswer", true}}},
      {"unknown", {{"raw", "not http\r\n\r\n"}}},
      {"live", bodyAnswer(live, {{"chunked", true}})},
  };
  for (const std::string backend : {"obs", "studio"}) {
    for (const auto& [state, probe] : rows) {
      // The trace is cut to 100 characters because the padded bodies would fill the log.
      SCOPED_TRACE(backend + " " + boost::json::serialize(probe).substr(0, 100));
      startBridge(
          {{"/v1/status", bodyAnswer(R"({"ok":true,"version":"5","backend":")" + backend + "\"}")},
           {"/v1/obs-status", probe}});
      const childOutcome outcome = ask(statusRequest());
      EXPECT_TRUE(answered(
          outcome, connectedAnswer({.version = "5", .backend = backend, .broadcastState = state})));
      // Exactly one probe, whatever came of it: a failed one is not repeated.
      EXPECT_EQ(bridge->requestsTo("/v1/obs-status").size(), 1u);
      // The redirect in the rows points to this path on the same bridge, so an empty list shows
      // that it was not followed.
      EXPECT_TRUE(bridge->requestsTo("/trap").empty());
      // A bad answer must end the probe at once. Even the endless body has to be given up by its
      // size and not by the 3 seconds.
      EXPECT_TRUE(endedWellBefore(outcome, 3s, bridge->receivedAt("/v1/obs-status")));
    }
  }
}

// A probe that never answers, or stops halfway, is given up after its 3 seconds, and the
// status still connects.
TEST_F(BroadcastProbe, SilentOrStallingProbeEndsAfter3SecondsAndStatusStillConnects) {
  struct row {
    std::string name;
    boost::json::object scenario;
  };
  // The silent row leaves the status to the built-in sample, which has to name obs or studio for a
  // probe to go out. The other row sets its own.
  const std::vector<row> rows = {
      {"silent", {{"/v1/obs-status", {{"silent", true}}}}},
      {"stalling midway",
       {{"/v1/status", bodyAnswer(R"({"ok":true,"backend":"studio"})")},
        {"/v1/obs-status", bodyAnswer(R"({"ok":true,"stream":true})", {{"stallAfter", 10}})}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    startBridge(r.scenario);
    const auto sample =
        httpGetBody(bridge->port(), "/v1/status", "Bearer " + std::string(bridgeToken));
    ASSERT_TRUE(sample);
    const childOutcome outcome = ask(statusRequest());
    // The given-up probe costs only the broadcast state; the rest of the record still matches the
    // sample.
    EXPECT_TRUE(answered(outcome, connectedAnswer(fromSample(*sample, "unknown"))));
    // Time is counted from the probe's arrival at the bridge, so the host's start and the status
    // request do not blur the 3 seconds.
    EXPECT_TRUE(endedNear(outcome, 3s, bridge->receivedAt("/v1/obs-status")));
  }
}

}  // namespace
}  // namespace brenvale::blackbox
