#include "bridge/admission.h"

#include <algorithm>
#include <array>

#include "channel/messages.h"

namespace brenvale {
namespace {

constexpr std::array<std::string_view, 5> fixedActions{"obs-clip", "obs-replay", "stop-effects",
                                                       "pause-rewards", "sound-stop-all"};

}  // namespace

bool dynamicID(std::string_view id, std::string_view prefix) {
  return id.starts_with(prefix) && id.size() > prefix.size() && id.size() <= maxDynamicIDLength &&
         id.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool validAction(std::string_view id) {
  return std::ranges::find(fixedActions, id) != fixedActions.end() ||
         dynamicID(id, transformPrefix) || dynamicID(id, soundPrefix);
}

bool captureAction(std::string_view id) { return id == "obs-clip" || id == "obs-replay"; }

std::optional<std::string_view> refuseRequest(std::string_view mode, std::string_view op,
                                              std::string_view id) {
  if (mode != "public" && mode != "development") return messages::invalidSelection;
  if (op != "status" && op != "action") return messages::unsupportedRequest;
  if (op == "status" && !id.empty()) return messages::unsupportedAction;
  if (op == "action" && !validAction(id)) return messages::unsupportedAction;
  return std::nullopt;
}

}  // namespace brenvale
