#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brenvale::standin {

// Actions the application always knows, whatever its status lists.
inline constexpr std::array<std::string_view, 5> fixedActionIDs = {
    "obs-clip", "obs-replay", "stop-effects", "pause-rewards", "sound-stop-all"};

// The status served when no --status file is given.
std::string_view sampleStatus();

struct statusDocument {
  std::string Body;           // served byte for byte
  std::set<std::string> IDs;  // ids of the `actions` and `soundpads` entries
};

// Checks that the text is JSON and collects its catalogue ids.
[[nodiscard]] result<statusDocument> readStatus(std::string body);

bool isKnownAction(std::string_view id, const statusDocument& status);

// The `id` of an action request's body; none when the body is not a JSON object with a string id.
std::optional<std::string> readActionID(std::string_view body);

}  // namespace brenvale::standin
