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
  std::string name;
  std::optional<std::string> value;  // none: leave out the standard header of that name
};

// What to do instead of the normal answer for one path (or one action id).
struct behaviour {
  bool ignoreToken = false;
  std::optional<unsigned> status;
  std::optional<std::string> reason;
  std::vector<extraHeader> headers;  // in the file's order
  std::optional<bodySource> body;
  std::chrono::milliseconds delay{0};
  bool silent = false;
  bool closeWithoutAnswer = false;
  std::optional<std::string> raw;
  std::optional<std::uint64_t> stallAfter;
  bool endless = false;
  bool chunked = false;
  bool noContentLength = false;
};

struct pathRule {
  std::optional<behaviour> always;        // for every request to the path
  std::map<std::string, behaviour> byId;  // /v1/action only: by the body's id, before `always`
};

using scenario = std::map<std::string, pathRule, std::less<>>;

// Reads a scenario file's text. Unknown members, wrong types and members that contradict each
// other are errors, so a mistyped fault never passes as the normal answer. A relative bodyFile
// is taken from `baseDir` (the scenario file's folder).
[[nodiscard]] result<scenario> parseScenario(std::string_view text,
                                             const std::filesystem::path& baseDir);

// The behaviour for a request to `path`, or none for the normal answer.
const behaviour* chooseBehaviour(const scenario& faults, std::string_view path,
                                 const std::optional<std::string>& actionId);

}  // namespace brenvale::standin
