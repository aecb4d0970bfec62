#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace brenvale::registration {

// One change that a run made, and how to take it back.
struct undoStep {
  std::string What;  // for a message when taking it back fails, e.g. "remove /x/y.json"
  std::function<result<void>()> Undo;
  // When the change is kept: drops what only Undo needed (such as a file kept aside). May be empty.
  std::function<void()> Keep{};
};

// The changes of one run, oldest first. The changes still in the log when it goes are kept,
// each step's Keep run, oldest first.
struct undoLog {
  std::vector<undoStep> Steps;

  // Notes a change that has just been made, with how to take it back (register/steps.h).
  void add(undoStep step);

  undoLog() = default;
  undoLog(const undoLog&) = delete;
  undoLog& operator=(const undoLog&) = delete;
  // A moved log hands over its steps: only the new one keeps them.
  undoLog(undoLog&& other) noexcept : Steps(std::exchange(other.Steps, {})) {}
  undoLog& operator=(undoLog&&) = delete;
  ~undoLog();
};

// Takes back every change, newest first, and empties the log; gives one error for each step
// that could not be taken back.
std::vector<error> rollBack(undoLog& log);

}  // namespace brenvale::registration
