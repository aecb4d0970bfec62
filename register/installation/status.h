#pragma once

#include <ostream>

#include "register/installation/installation.h"
#include "register/options/options.h"

namespace brenvale::registration {

// status: the host program, its manifest and copies, and for each chosen browser which
// extension it admits through which registration, with both places it looks. Exit status 0
// only when each chosen browser takes a sound registration of this installation.
int reportStatus(const options& chosen, const installation& here, std::ostream& out);

}  // namespace brenvale::registration
