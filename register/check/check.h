#pragma once

#include <ostream>
#include <vector>

#include "register/check/findings.h"

#include "register/installation/installation.h"
#include "register/options/options.h"

namespace brenvale::registration {

// check: walks the chain as the chosen browsers and the host will, link by link, starts the
// host as each browser would, and says for each link whether it holds and what to do where it
// does not; with --json as one document. Exit status 0 only when every link holds and each
// host answers "Connected to Brenvale.".
// layout lays the text out for a console window of its own; repairable, when given, learns
// whether check --fix would mend something.
int check(const options& chosen, const installation& here, std::ostream& out,
          textLayout layout = textLayout::plain, bool* repairable = nullptr);

// The fixes of the broken links that check --fix runs itself, each once, in the order check
// meets them: none would stop a panel that works.
std::vector<repair> planRepairs(const options& chosen, const installation& here);

}  // namespace brenvale::registration
