/*
 * Ends an undoLog one of two ways: backwards through each step's Undo, or, at destruction,
 * forwards through Keep.
 */
#include "register/system/undo.h"

#include <ranges>

#include "register/system/steps.h"

namespace brenvale::registration {

std::vector<error> rollBack(undoLog& log) {
  std::vector<error> failures;
  for (undoStep& step : std::views::reverse(log.Steps))
    if (auto undone = step.Undo(); !undone)
      failures.push_back(addContext(undone.error(), "cannot " + step.What));
  // Emptied so that the log's destructor does not run Keep for changes already taken back.
  log.Steps.clear();
  return failures;
}

void undoLog::add(undoStep step) {
  Steps.push_back(std::move(step));
  noteStep("done, undone by: " + Steps.back().What);
}

undoLog::~undoLog() {
  for (undoStep& step : Steps)
    if (step.Keep) step.Keep();
}

}  // namespace brenvale::registration
