#include "register/system/steps.h"

namespace brenvale::registration {
namespace {

// One run, one thread: the watcher is set once by the entry, before anything else.
stepWatcher watching = nullptr;

}  // namespace

void watchSteps(stepWatcher watcher) { watching = watcher; }

void noteStep(std::string_view done) {
  if (watching != nullptr) watching(done);
}

}  // namespace brenvale::registration
