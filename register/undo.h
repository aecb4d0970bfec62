#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace brenvale::registration {

// One change that a run made, and how to take it back.
struct undoStep {
  std::string What;  // for a message when taking it back fails, e.g. "remove /x/y.json"
  std::function<result<void>()> Undo;
};

// The changes of one run, oldest first.
struct undoLog {
  std::vector<undoStep> Steps;
};

// Takes back every change, newest first, and empties the log; gives one error for each step
// that could not be taken back.
std::vector<error> rollBack(undoLog& log);

}  // namespace brenvale::registration
