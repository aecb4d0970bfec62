#pragma once

#include <vector>

#include "base/error.h"
#include "register/installation/installation.h"
#include "register/installation/leftovers.h"
#include "register/options/options.h"
#include "register/system/lock.h"

// What install and uninstall do before they look at anything: take the locks that keep other
// runs out of what they write, and clear what runs that did not finish left there.
namespace brenvale::registration {

struct guarded {
  std::vector<runLock> Locks;    // held until the run ends
  std::vector<leftover> Cleared;
};

// The locks for the whole of the run's work: the machine's for machine-wide registrations, the
// machine's first, this user's, and the host folder's, for what is written beside the host. A
// machine-wide install needs no user's (a package manager may run it without a home folder),
// but takes it where there is one. Fails as takeLock does (failure::busy: another run holds
// one), and changes nothing then.
[[nodiscard]] result<guarded> guardRun(const options& chosen, const installation& here);

}  // namespace brenvale::registration
