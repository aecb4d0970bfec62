#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/records.h"
#include "base/error.h"

namespace brenvale {

// The bridge's answer to "/v1/status" and "/v1/action".
struct bridgeResult {
  bool OK = false;
  std::string Error;
  std::string Version;
  std::string Backend;
  bool Shield = false;
  bool Paused = false;
  bool RewardConnected = false;
  bool ClipReplay = false;
  std::optional<std::vector<action>> Actions;
  std::optional<std::vector<action>> Soundpads;
};

// Answer bodies of the bridge are at most this long.
inline constexpr std::int64_t maxAnswerSize = 1048576;

// Decodes a whole answer body; every member is checked, whatever the request was.
result<bridgeResult> decodeBridgeResult(std::string_view body);

// The user's sentence for an error text of the application, chosen by keywords that the
// text holds, regardless of letter case. The text itself is never shown.
std::string_view safeError(std::string_view text);

}  // namespace brenvale
