#pragma once

#include <ostream>
#include <span>
#include <string>

namespace brenvale::registration {

// Runs the tool on args (UTF-8, without the program name): results go to out, errors to err.
// Gives the exit status: 0 done, 1 failed, 2 a usage error.
int registerMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace brenvale::registration
