#pragma once

#include <ostream>

#include "register/installation/installation.h"
#include "register/options/options.h"

namespace brenvale::registration {

// status: the host program, its manifest and copies, and for each chosen browser which
// extension it admits through which registration, with both places it looks. It looks while
// no run changes them: it holds this user's lock and the host folder's, shared (lock.h). Exit
// status 0 only when each chosen browser takes a sound registration of this installation; 3
// when another run went on changing them for longer than lockWait, and 1 when a lock is
// refused (err says why).
int reportStatus(const options& chosen, const installation& here, std::ostream& out,
                 std::ostream& err);

}  // namespace brenvale::registration
