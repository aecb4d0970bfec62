#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_result.h"
#include "bridge/catalogue.h"
#include "channel/records.h"

namespace brenvale {

inline constexpr std::size_t maxVersionLength = 40;
inline constexpr std::int64_t maxProbeAnswerSize = 16384;

// The entries, in their order, whose id is a dynamic identifier for prefix and not taken by
// an earlier accepted entry, and whose label is 1 to 512 bytes; at most 500 of them. The same
// rule as keepEntry, applied to a whole list.
std::vector<action> filterActions(const std::vector<action>& entries, std::string_view prefix);

// "obs", "studio" and "none" pass unchanged; anything else is "unknown".
std::string normalBackend(std::string_view backend);

// A version of at most 40 bytes passes unchanged; a longer one is "unknown".
std::string normalVersion(std::string_view version);

// The broadcast state from a probe's answer: its status code and body as read (nullopt when
// the body could not be read within its limit). "live", "offline" or "unknown".
std::string broadcastStateFrom(int statusCode, const std::optional<std::string>& body);

// Asks the bridge at port for the broadcast state, within 3 seconds of its own.
std::string probeBroadcastState(std::int64_t port, std::string_view token);

// Whether a back end, normalised, is one whose broadcast state is asked for.
bool broadcasts(std::string_view backend);

// The status record for a successful status answer, whose catalogues move into it, with the
// broadcast state given.
status statusRecord(bridgeResult confirmed, std::string broadcastState);

// statusRecord, with the broadcast state probed when the back end is one that broadcasts, and
// "unknown" otherwise.
status buildStatus(bridgeResult confirmed, std::int64_t port, std::string_view token);

}  // namespace brenvale
