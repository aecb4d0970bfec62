#include "bridge/bridge_result.h"

#include <array>

#include "channel/messages.h"
#include "channel/record_json.h"
#include "json/decode.h"
#include "json/utf8.h"

namespace brenvale {
namespace {

result<void> readActionList(json::reader& in, std::optional<std::vector<action>>& list) {
  return json::readList(in, list, actionFields(), json::unknownMembers::skip);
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
    {"actions", [](json::reader& in, bridgeResult& r) { return readActionList(in, r.Actions); }},
    {"soundpads",
     [](json::reader& in, bridgeResult& r) { return readActionList(in, r.Soundpads); }},
}};

struct wording {
  std::array<std::string_view, 2> keywords;
  std::string_view sentence;
};

// Searched in this order; the first row with a keyword in the text gives the sentence.
constexpr std::array<wording, 7> wordings{{
    {{"offline", {}}, messages::offline},
    {{"shield", {}}, messages::shieldMode},
    {{"paused", {}}, messages::automationPaused},
    {{"cooldown", "rate limit"}, messages::cooldown},
    {{"busy", {}}, messages::busy},
    {{"timed out", {}}, messages::resultUnconfirmed},
    {{"replay", {}}, messages::replayUnavailable},
}};

// Lower-cases text by the Unicode simple mapping as far as it matters for ASCII keywords:
// A-Z, U+0130 (to i) and U+212A KELVIN SIGN (to k) are the only characters whose lower case
// is ASCII. Every other character keeps its bytes, which are all non-ASCII and so can never
// form part of a keyword.
std::string keywordLowerCase(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  while (!text.empty()) {
    const auto next = json::decodeFirst(text);
    if (next.codePoint >= 'A' && next.codePoint <= 'Z')
      lowered.push_back(static_cast<char>(next.codePoint - 'A' + 'a'));
    else if (next.codePoint == 0x130)
      lowered.push_back('i');
    else if (next.codePoint == 0x212A)
      lowered.push_back('k');
    else
      lowered.append(text.substr(0, next.length));
    text.remove_prefix(next.length);
  }
  return lowered;
}

}  // namespace

result<bridgeResult> decodeBridgeResult(std::string_view body) {
  return json::decodeDocument<bridgeResult>(body, resultFields);
}

std::string_view safeError(std::string_view text) {
  const std::string lowered = keywordLowerCase(text);
  for (const wording& row : wordings)
    for (std::string_view keyword : row.keywords)
      if (!keyword.empty() && lowered.find(keyword) != std::string::npos) return row.sentence;
  return messages::actionNotConfirmed;
}

}  // namespace brenvale
