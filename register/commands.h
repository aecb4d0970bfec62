#pragma once

#include <ostream>
#include <span>
#include <string>

namespace brenvale::registration {

// Runs the tool on args (UTF-8, without the program name): results go to out, errors to err.
// install and uninstall hold the locks of register/system/lock.h for the whole of their work,
// and first clear what runs that did not finish left (register/installation/guard.h); status
// holds them shared. Gives the exit status: 0 done, 1 failed, 2 a usage error or a host whose
// path no manifest can carry, 3 another run was under way for longer than lockWait, and
// nothing was changed.
int registerMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace brenvale::registration
