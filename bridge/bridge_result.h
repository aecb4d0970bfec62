#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/platform.h"
#include "bridge/http_client.h"
#include "channel/records.h"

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
  // Of each catalogue, only the entries that pass into the status record (keepEntry): the
  // stream transformations of actions and the sound pads of soundpads. Absent when the answer
  // has none, or null.
  std::optional<std::vector<action>> Actions;
  std::optional<std::vector<action>> Soundpads;
};

// Decodes a whole answer body; every member is checked, whatever the request was, every entry
// of a catalogue too, also past those that are kept.
[[nodiscard]] result<bridgeResult> decodeBridgeResult(std::string_view body);

// Decodes a 200 answer's whole body. An answer whose ok is false fails with failure::refused
// and the application's error text, for safeError to word.
[[nodiscard]] result<bridgeResult> bridgeResultFromBody(std::string_view body);

// bridgeResultFromBody of a body that source gives as it arrives, decoded as it comes through a
// window of window bytes, read to its end and judged only then; length, when known, is the
// body's.
[[nodiscard]] result<bridgeResult> bridgeResultFromSource(
    byteSource& body, std::optional<std::uint64_t> length,
    std::size_t window = platform::longReadSize);

// Reads a 200 answer's body, at most 1048576 bytes, and gives bridgeResultFromSource of it.
[[nodiscard]] result<bridgeResult> readBridgeResult(http::answer& answered);

}  // namespace brenvale
