#pragma once

#include <string_view>

// The changes of a run, one step at a time, for whoever watches them: a test that stops a run
// between two steps, as a kill or a power cut would. Nobody watches unless the tool's entry
// says so.
namespace brenvale::registration {

using stepWatcher = void (*)(std::string_view done);

// From now on watcher learns of each step; nullptr stops that.
void watchSteps(stepWatcher watcher);

// Tells the watcher, if any, that a step is done: a change made, or the new content of a file
// written and about to take its place. done says what, for people.
void noteStep(std::string_view done);

}  // namespace brenvale::registration
