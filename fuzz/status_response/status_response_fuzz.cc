// A confirmed status answer and the broadcast probe's answer, made into the status record and
// written as the response, as a status run does: the catalogues keep exactly the entries their
// rules admit, the version, back end and broadcast state take their allowed values, and the
// response is one frame whose length is right and whose body is the JSON the black-box
// oracle writes for that record (valid UTF-8), or nothing at all exactly when that JSON would
// pass 1048576 bytes.
//
// Input: one byte of flags, one for the probe's status code, one for repeating the catalogue
// entries (so that small inputs can reach the size limit), two for the probe body's length,
// the probe body, then the status answer's body.

#include <boost/json/parse.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "bridge/admission.h"
#include "bridge/bridge_result.h"
#include "bridge/status_report.h"
#include "channel/frame.h"
#include "channel/messages.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "tests/blackbox/expected.h"
#include "tests/blackbox/frames.h"
#include "tests/support/fake_streams.h"

namespace brenvale::fuzz {
namespace {

// At most this many entries per catalogue after repeating, which is well past the 500 kept.
constexpr std::size_t mostRepeated = 1200;

// The catalogue's rules, written out here apart from filterActions, which they check.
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

// Each entry again `copies` times with its id marked, so that the copies are distinct.
std::vector<action> repeated(const std::optional<std::vector<action>>& entries, unsigned copies) {
  std::vector<action> all;
  if (!entries) return all;
  for (unsigned copy = 0; copy <= copies; ++copy) {
    for (const action& entry : *entries) {
      if (all.size() == mostRepeated) return all;
      all.push_back(copy == 0 ? entry : action{entry.ID + "~" + std::to_string(copy), entry.Label});
    }
  }
  return all;
}

bool sameEntries(const std::vector<action>& a, const std::vector<action>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].ID != b[i].ID || a[i].Label != b[i].Label) return false;
  return true;
}

std::vector<blackbox::catalogueEntry> oracleEntries(const std::vector<action>& entries) {
  std::vector<blackbox::catalogueEntry> out;
  for (const action& entry : entries) out.push_back({entry.ID, entry.Label});
  return out;
}

void checkResponse(const bridgeResult& confirmed, unsigned copies, int probeCode,
                   const std::optional<std::string>& probeBody) {
  const std::vector<action> actions = repeated(confirmed.Actions, copies);
  const std::vector<action> soundpads = repeated(confirmed.Soundpads, copies);

  // As buildStatus assembles it, the probe's answer given instead of asked for.
  status record;
  record.Backend = normalBackend(confirmed.Backend);
  record.Version = normalVersion(confirmed.Version);
  const bool broadcasts = record.Backend == "obs" || record.Backend == "studio";
  record.BroadcastState = broadcasts ? broadcastStateFrom(probeCode, probeBody) : "unknown";
  record.Transformations = filterActions(actions, transformPrefix);
  record.Sounds = filterActions(soundpads, soundPrefix);
  record.Shield = confirmed.Shield;
  record.Paused = confirmed.Paused;
  record.RewardConnected = confirmed.RewardConnected;
  record.ClipReplay = confirmed.ClipReplay;

  const std::string& backend = confirmed.Backend;
  require(record.Backend == (backend == "obs" || backend == "studio" || backend == "none"
                                 ? backend
                                 : std::string("unknown")),
          "a back end other than its own or unknown", backend);
  require(record.Version ==
              (confirmed.Version.size() <= 40 ? confirmed.Version : std::string("unknown")),
          "a version other than its own or unknown", confirmed.Version);
  const std::string& state = record.BroadcastState;
  require(state == "live" || state == "offline" || state == "unknown", "a broadcast state", state);
  if (probeCode != 200 || !probeBody)
    require(state == "unknown", "a broadcast state from a probe that gave no good answer");
  require(sameEntries(record.Transformations, admittedEntries(actions, transformPrefix)),
          "the stream transformations kept are not the ones the rules admit");
  require(sameEntries(record.Sounds, admittedEntries(soundpads, soundPrefix)),
          "the sounds kept are not the ones the rules admit");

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
  brenvale::fuzz::fuzzInput in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t code = in.byte();
  const std::uint8_t repeat = in.byte();
  const std::string probeBody(in.take(in.twoBytes()));
  const auto confirmed = brenvale::decodeBridgeResult(in.rest());
  if (!confirmed) return 0;
  // Mostly 200, else any code from 100 up.
  const int probeCode = code < 160 ? 200 : 100 + (code * 7) % 500;
  const unsigned copies = repeat < 128 ? 0 : repeat - 127u;
  brenvale::fuzz::checkResponse(*confirmed, copies, probeCode,
                                (flags & 1) != 0 ? std::nullopt : std::optional(probeBody));
  return 0;
}
