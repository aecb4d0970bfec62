#include "bridge/bridge_result.h"

#include <array>

#include "base/platform.h"
#include "bridge/admission.h"
#include "bridge/catalogue.h"
#include "bridge/operation.h"
#include "channel/record_json.h"
#include "json/decode.h"

namespace brenvale {
namespace {

// A catalogue of the answer, of which only the entries for the status record are kept; the
// others are checked and dropped as they are read.
result<void> readCatalogue(json::reader& in, std::optional<std::vector<action>>& list,
                           std::string_view prefix) {
  keptCatalogue kept{prefix, {}, {}};
  auto read =
      json::readListInto(in, actionFields(), json::unknownMembers::skip,
                         [&kept](action&& entry) { return keepEntry(kept, std::move(entry)); });
  if (!read) return read.error();
  if (*read)
    list = std::move(kept.Entries);
  else
    list.reset();
  return {};
}

constexpr std::array<json::field<bridgeResult>, 10> resultFields{{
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
    {"actions", [](json::reader& in,
                   bridgeResult& r) { return readCatalogue(in, r.Actions, transformPrefix); }},
    {"soundpads",
     [](json::reader& in, bridgeResult& r) { return readCatalogue(in, r.Soundpads, soundPrefix); }},
}};

}  // namespace

result<bridgeResult> decodeBridgeResult(std::string_view body) {
  return json::decodeDocument<bridgeResult>(body, resultFields);
}

namespace {

// An answer whose ok is false is the application's refusal, with its error text.
result<bridgeResult> judged(result<bridgeResult> decoded) {
  if (!decoded) return decoded.error();
  if (!decoded->OK) return fail(failure::refused, std::move(decoded->Error));
  return decoded;
}

}  // namespace

result<bridgeResult> bridgeResultFromBody(std::string_view body) {
  return judged(decodeBridgeResult(body));
}

result<bridgeResult> bridgeResultFromSource(byteSource& body, std::optional<std::uint64_t> length,
                                            std::size_t window) {
  // Only the members and the entries that are kept are held.
  return judged(json::decodeDocument<bridgeResult>(body, resultFields, json::unknownMembers::skip,
                                                   length, window));
}

result<bridgeResult> readBridgeResult(http::answer& answered) {
  return bridgeResultFromSource(answered.body(maxAnswerSize), answered.bodyLength());
}

}  // namespace brenvale
