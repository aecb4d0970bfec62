#include "bridge/admission.h"

#include <algorithm>

namespace brenvale {

bool dynamicID(std::string_view id, std::string_view prefix) {
  return id.starts_with(prefix) && id.size() > prefix.size() && id.size() <= maxDynamicIDLength &&
         std::ranges::none_of(id, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool validAction(std::string_view id) {
  return std::ranges::find(fixedActions, id, &fixedAction::ID) != fixedActions.end() ||
         dynamicID(id, transformPrefix) || dynamicID(id, soundPrefix);
}

result<admission> admit(std::string_view mode, std::string_view op, std::string_view id,
                        progress& underWay) {
  underWay.Stage = stage::selection;
  if (mode != "public" && mode != "development")
    return fail(failure::refused, "unknown installation selection");

  underWay.Stage = stage::operation;
  const auto row = std::ranges::find(operations, op, &operation::Name);
  if (row == operations.end()) return fail(failure::refused, "unknown operation");

  underWay.Stage = stage::action;
  if (row->TakesAction ? !validAction(id) : !id.empty())
    return fail(failure::refused, "unknown action");

  std::chrono::seconds deadline = row->Deadline;
  if (const auto fixed = std::ranges::find(fixedActions, id, &fixedAction::ID);
      row->TakesAction && fixed != fixedActions.end() && fixed->Deadline.count() > 0)
    deadline = fixed->Deadline;
  return admission{mode, &*row, row->TakesAction ? id : std::string_view(), deadline};
}

}  // namespace brenvale
