#include "bridge/status_report.h"

#include <array>
#include <chrono>

#include "bridge/admission.h"
#include "bridge/http_client.h"
#include "contract/deadlines.h"
#include "json/decode.h"

namespace brenvale {
namespace {

constexpr auto probeDeadline = broadcastProbeDeadline;

struct probeResult {
  bool OK = false;
  std::optional<bool> Stream;  // absent and null are told apart from false
};

constexpr std::array<json::field<probeResult>, 2> probeFields{{
    {"ok", [](json::reader& in, probeResult& p) { return json::readFlag(in, p.OK); }},
    {"stream",
     [](json::reader& in, probeResult& p) { return json::readOptionalFlag(in, p.Stream); }},
}};

}  // namespace

std::vector<action> filterActions(const std::vector<action>& entries, std::string_view prefix) {
  keptCatalogue kept{prefix, {}, {}};
  for (const action& entry : entries)
    if (!keepEntry(kept, action(entry))) break;
  return std::move(kept.Entries);
}

std::string normalBackend(std::string_view backend) {
  if (backend == "obs" || backend == "studio" || backend == "none") return std::string(backend);
  return "unknown";
}

std::string normalVersion(std::string_view version) {
  return version.size() <= maxVersionLength ? std::string(version) : "unknown";
}

std::string broadcastStateFrom(int statusCode, const std::optional<std::string>& body) {
  if (!body || statusCode != 200) return "unknown";
  auto decoded = json::decodeDocument<probeResult>(*body, probeFields);
  if (!decoded || !decoded->OK || !decoded->Stream) return "unknown";
  return *decoded->Stream ? "live" : "offline";
}

std::string probeBroadcastState(std::int64_t port, std::string_view token) {
  const auto deadline = http::clock::now() + probeDeadline;
  auto probe = http::buildRequest("GET", port, "/v1/obs-status", token, std::nullopt);
  if (!probe) return "unknown";
  auto answered = http::send(*probe, deadline);
  if (!answered) return "unknown";
  // The body is read before the status code is looked at, within the probe's own limit.
  auto body = answered->readBody(maxProbeAnswerSize);
  return broadcastStateFrom(answered->statusCode(),
                            body ? std::optional<std::string>(*body) : std::nullopt);
}

bool broadcasts(std::string_view backend) { return backend == "obs" || backend == "studio"; }

status statusRecord(bridgeResult confirmed, std::string broadcastState) {
  status record;
  record.Backend = normalBackend(confirmed.Backend);
  record.Version = normalVersion(confirmed.Version);
  record.BroadcastState = std::move(broadcastState);
  // Decoding kept only the entries that pass.
  if (confirmed.Actions) record.Transformations = std::move(*confirmed.Actions);
  if (confirmed.Soundpads) record.Sounds = std::move(*confirmed.Soundpads);
  record.Shield = confirmed.Shield;
  record.Paused = confirmed.Paused;
  record.RewardConnected = confirmed.RewardConnected;
  record.ClipReplay = confirmed.ClipReplay;
  return record;
}

status buildStatus(bridgeResult confirmed, std::int64_t port, std::string_view token) {
  std::string state =
      broadcasts(normalBackend(confirmed.Backend)) ? probeBroadcastState(port, token) : "unknown";
  return statusRecord(std::move(confirmed), std::move(state));
}

}  // namespace brenvale
