#include "register/undo.h"

#include <ranges>

namespace brenvale::registration {

std::vector<error> rollBack(undoLog& log) {
  std::vector<error> failures;
  for (undoStep& step : std::views::reverse(log.Steps))
    if (auto undone = step.Undo(); !undone)
      failures.push_back(addContext(undone.error(), "cannot " + step.What));
  log.Steps.clear();
  return failures;
}

undoLog::~undoLog() {
  for (undoStep& step : Steps)
    if (step.Keep) step.Keep();
}

}  // namespace brenvale::registration
