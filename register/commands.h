#pragma once

#include <cstddef>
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

// The same for a person at a console window of the tool's own (Windows: started from the Start
// menu or by a double-click): what goes to out is wrapped at blanks to width columns, and check
// says what is broken once more at the end. repairable learns whether check --fix would mend
// something that check found.
int registerMainInConsole(std::span<const std::string> args, std::size_t width, std::ostream& out,
                          std::ostream& err, bool& repairable);

}  // namespace brenvale::registration
