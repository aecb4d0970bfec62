#pragma once

#include <ostream>

#include "register/installation/installation.h"
#include "register/options/options.h"

namespace brenvale::registration {

// install: registers here's host for chosen.ExtensionID with the chosen browsers. The
// extension is admitted by the manifest beside the host when that one admits it already or no
// registration needs it for another extension; otherwise by a copy of the host made for it.
// With browsers named, all must succeed or nothing is changed; without, the browsers that
// could be registered are, and the others are reported. Gives the exit status.
int install(const options& chosen, const installation& here, std::ostream& out, std::ostream& err);

}  // namespace brenvale::registration
