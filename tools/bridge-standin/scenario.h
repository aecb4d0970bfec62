#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tools/bridge-standin/body.h"

namespace brenvale::standin {

struct extraHeader {
  std::string Name;
  std::optional<std::string> Value;  // none: leave out the standard header of that name
};

// Bytes sent as they are instead of an HTTP answer: the pieces in order, each its unit
// Count times, the last one round and round until the client goes when Endless.
struct rawAnswer {
  std::vector<bodySource> Pieces;
  bool Endless = false;
};

// What to do instead of the normal answer for one path (or one action id).
struct behaviour {
  bool IgnoreToken = false;
  std::optional<unsigned> Status;
  std::optional<std::string> Reason;
  std::vector<extraHeader> Headers;  // in the file's order
  std::optional<bodySource> Body;
  std::chrono::milliseconds Delay{0};
  bool Silent = false;
  bool CloseWithoutAnswer = false;
  std::optional<rawAnswer> Raw;
  std::optional<std::uint64_t> StallAfter;
  bool Endless = false;
  bool Chunked = false;
  bool NoContentLength = false;
};

struct pathRule {
  std::optional<behaviour> Always;        // for every request to the path
  std::map<std::string, behaviour> ByID;  // /v1/action only: by the body's id, before `always`
};

using scenario = std::map<std::string, pathRule, std::less<>>;

// Reads a scenario file's text. Unknown members, wrong types and members that contradict each
// other are errors, so a mistyped fault never passes as the normal answer. A relative bodyFile
// is taken from `baseDir` (the scenario file's folder).
[[nodiscard]] result<scenario> parseScenario(std::string_view text,
                                             const std::filesystem::path& baseDir);

// The behaviour for a request to `path`, or none for the normal answer.
const behaviour* chooseBehaviour(const scenario& faults, std::string_view path,
                                 const std::optional<std::string>& actionID);

}  // namespace brenvale::standin
