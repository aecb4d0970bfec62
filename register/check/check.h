#pragma once

#include <ostream>

#include "register/installation/installation.h"
#include "register/options/options.h"

namespace brenvale::registration {

// check: walks the chain as the chosen browsers and the host will, link by link, starts the
// host as each browser would, and says for each link whether it holds and what to do where it
// does not; with --json as one document. Exit status 0 only when every link holds and each
// host answers "Connected to Brenvale.".
int check(const options& chosen, const installation& here, std::ostream& out);

}  // namespace brenvale::registration
