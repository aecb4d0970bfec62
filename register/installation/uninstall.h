#pragma once

#include <ostream>

#include "register/installation/installation.h"
#include "register/options/options.h"

namespace brenvale::registration {

// uninstall: removes the chosen browsers' registrations that lead to this installation (any,
// with --any-installation), for the user and, with --system, machine-wide; a machine-wide one
// left is reported with what removing it needs. Then the manifest beside the host and each
// copy that no registration uses any more go, with the folders and keys that install created.
// Exit status 0 only when none of this installation's registrations is left for those
// browsers and nothing failed.
int uninstall(const options& chosen, const installation& here, std::ostream& out,
              std::ostream& err);

}  // namespace brenvale::registration
