#include "register/undo.h"

#include <ranges>

namespace brenvale::registration {

std::vector<error> rollBack(undoLog& log) {
  std::vector<error> failures;
  for (undoStep& step : std::views::reverse(log.steps))
    if (auto undone = step.undo(); !undone)
      failures.push_back(
          fail(undone.error().Kind, "cannot " + step.what + ": " + undone.error().Text));
  log.steps.clear();
  return failures;
}

}  // namespace brenvale::registration
