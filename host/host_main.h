#pragma once

#include <optional>
#include <string>

namespace brenvale {

// The whole process: one run, then exit status 0, whatever happened. origin gives the first
// command-line argument after the program's name, or nullopt when there is none.
int hostMain(std::optional<std::string> (*origin)(void* context), void* context);

}  // namespace brenvale
