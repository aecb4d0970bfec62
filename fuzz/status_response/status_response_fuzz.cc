// A status answer and the broadcast probe's answer, made into the status record and written as
// the response, as a status run does: the answer decoded as the product decodes it, keeping
// only the entries that pass as it reads them, and the record made from it by statusRecord.
// Against the answer read apart, member by member with every entry of its catalogues kept: both
// fail or pass alike, the catalogues keep exactly the entries their rules (written out here)
// admit, the version, back end and broadcast state take their allowed values, and the response
// is one frame whose length is right and whose body is the JSON the black-box oracle writes
// for that record (valid UTF-8), or nothing at all exactly when that JSON would pass 1048576
// bytes.
//
// Input: one byte of flags, one for the probe's status code, one for the copies of the answer's
// marked piece (withCopies: 5 for each, so that small inputs can stand for long catalogues),
// two for the probe body's length, the probe body, then the status answer's body.

#include <boost/json/parse.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "bridge/admission.h"
#include "bridge/bridge_result.h"
#include "bridge/operation.h"
#include "bridge/status_report.h"
#include "channel/frame.h"
#include "channel/messages.h"
#include "fuzz/bridge_results.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "json/decode.h"
#include "tests/blackbox/expected.h"
#include "tests/blackbox/frames.h"
#include "tests/support/fake_streams.h"

namespace brenvale::fuzz {
namespace {

// The catalogue's rules, written out here apart from the product's (keepEntry), which they check.
std::vector<action> admittedEntries(const std::vector<action>& entries, std::string_view prefix) {
  std::vector<action> kept;
  std::set<std::string> taken;
  for (const action& entry : entries) {
    if (kept.size() == 500) break;
    const std::string& id = entry.ID;
    const bool dynamic = id.size() > prefix.size() && id.size() <= 256 &&
                         id.compare(0, prefix.size(), prefix) == 0 &&
                         id.find('\r') == std::string::npos && id.find('\n') == std::string::npos &&
                         id.find('\0') == std::string::npos;
    if (!dynamic || taken.contains(id) || entry.Label.empty() || entry.Label.size() > 512) continue;
    taken.insert(id);
    kept.push_back(entry);
  }
  return kept;
}

// The answer's catalogues with every entry, read member by member: no entry left out, no quick
// way through compact text, nothing checked without being decoded.
const json::field<action> everyActionField[] = {
    {"id", [](json::reader& in, action& a) { return json::readText(in, a.ID); }},
    {"label", [](json::reader& in, action& a) { return json::readText(in, a.Label); }},
};

result<void> readEvery(json::reader& in, std::optional<std::vector<action>>& list) {
  return json::readList(in, list, std::span<const json::field<action>>(everyActionField),
                        json::unknownMembers::skip);
}

const json::field<bridgeResult> everyEntryFields[] = {
    {"ok", [](json::reader& in, bridgeResult& r) { return json::readFlag(in, r.OK); }},
    {"error", [](json::reader& in, bridgeResult& r) { return json::readText(in, r.Error); }},
    {"version", [](json::reader& in, bridgeResult& r) { return json::readText(in, r.Version); }},
    {"backend", [](json::reader& in, bridgeResult& r) { return json::readText(in, r.Backend); }},
    {"shield", [](json::reader& in, bridgeResult& r) { return json::readFlag(in, r.Shield); }},
    {"paused", [](json::reader& in, bridgeResult& r) { return json::readFlag(in, r.Paused); }},
    {"rewardConnected",
     [](json::reader& in, bridgeResult& r) { return json::readFlag(in, r.RewardConnected); }},
    {"clipReplay",
     [](json::reader& in, bridgeResult& r) { return json::readFlag(in, r.ClipReplay); }},
    {"actions", [](json::reader& in, bridgeResult& r) { return readEvery(in, r.Actions); }},
    {"soundpads", [](json::reader& in, bridgeResult& r) { return readEvery(in, r.Soundpads); }},
};

std::vector<blackbox::catalogueEntry> oracleEntries(const std::vector<action>& entries) {
  std::vector<blackbox::catalogueEntry> out;
  for (const action& entry : entries) out.push_back({entry.ID, entry.Label});
  return out;
}

void checkStatus(std::string_view body, int probeCode,
                 const std::optional<std::string>& probeBody) {
  const auto confirmed = bridgeResultFromBody(body);
  const auto every = json::decodeDocument<bridgeResult>(
      body, std::span<const json::field<bridgeResult>>(everyEntryFields));
  if (!every) {
    require(!confirmed && confirmed.error().Kind == every.error().Kind,
            "an answer that fails read apart is decoded otherwise", body);
    return;
  }
  if (!every->OK) {
    require(!confirmed && confirmed.error().Kind == failure::refused &&
                confirmed.error().Text == every->Error,
            "a refusal read apart is decoded otherwise", body);
    return;
  }
  require(confirmed.has_value(), "a confirmation read apart is refused", body);
  const std::string probed = broadcastStateFrom(probeCode, probeBody);
  const bool probes = broadcasts(normalBackend(confirmed->Backend));
  const status record = statusRecord(*confirmed, probes ? probed : "unknown");

  const std::string& backend = every->Backend;
  require(record.Backend == (backend == "obs" || backend == "studio" || backend == "none"
                                 ? backend
                                 : std::string("unknown")),
          "a back end other than its own or unknown", backend);
  require(probes == (record.Backend == "obs" || record.Backend == "studio"),
          "a broadcast state asked for by another back end", backend);
  require(record.Version == (every->Version.size() <= 40 ? every->Version : std::string("unknown")),
          "a version other than its own or unknown", every->Version);
  const std::string& state = record.BroadcastState;
  require(state == "live" || state == "offline" || state == "unknown", "a broadcast state", state);
  if (probeCode != 200 || !probeBody)
    require(probed == "unknown", "a broadcast state from a probe that gave no good answer");
  require(record.Shield == every->Shield && record.Paused == every->Paused &&
              record.RewardConnected == every->RewardConnected &&
              record.ClipReplay == every->ClipReplay,
          "a flag other than the answer's", body);
  const std::vector<action> none;
  require(sameEntries(record.Transformations,
                      admittedEntries(every->Actions.value_or(none), transformPrefix)),
          "the stream transformations kept are not the ones the rules admit", body);
  require(sameEntries(record.Sounds, admittedEntries(every->Soundpads.value_or(none), soundPrefix)),
          "the sounds kept are not the ones the rules admit", body);

  const std::string expected = blackbox::connectedAnswer({
      .version = record.Version,
      .backend = record.Backend,
      .shield = record.Shield,
      .paused = record.Paused,
      .rewardConnected = record.RewardConnected,
      .clipReplay = record.ClipReplay,
      .broadcastState = record.BroadcastState,
      .transformations = oracleEntries(record.Transformations),
      .sounds = oracleEntries(record.Sounds),
  });

  testing::recordingSink output;
  const auto written = writeResponse(output, true, messages::connected, record);
  if (expected.size() > maxResponseLength) {
    require(!written && written.error().Kind == failure::tooLarge,
            "a response past 1048576 bytes did not fail as too large");
    require(output.writes.empty(), "part of a response past 1048576 bytes was written");
    return;
  }
  require(written.has_value(), "a response within the limit was not written");
  require(output.writes.size() == 2 && output.writes[0].size() == 4,
          "not the 4 length bytes and the body as two writes");
  std::string problem;
  const auto frame = blackbox::splitResponse(output.all(), &problem);
  require(frame.has_value(), problem);
  require(frame->body == expected, "the body is not the record's JSON", frame->body);
  require(wellFormedUtf8(frame->body), "the body is not UTF-8", frame->body);
  boost::system::error_code ec;
  (void)boost::json::parse(frame->body, ec);
  require(!ec, "the body is not JSON", frame->body);
}

}  // namespace
}  // namespace brenvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brenvale::fuzz;
  fuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t code = in.byte();
  const std::size_t copies = 5u * in.byte();
  const std::string probeBody(in.take(in.twoBytes()));
  const std::string body =
      withCopies(in.rest(), copies, static_cast<std::size_t>(brenvale::maxAnswerSize));
  // Mostly 200, else any code from 100 up.
  const int probeCode = code < 160 ? 200 : 100 + (code * 7) % 500;
  checkStatus(body, probeCode, (flags & 1) != 0 ? std::nullopt : std::optional(probeBody));
  return 0;
}
