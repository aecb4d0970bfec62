#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "register/installation/leftovers.h"
#include "register/installation/uninstall_plan.h"

// What an uninstall did, and how it says so: lines for a person, or one JSON document (--json).
namespace brenvale::registration {

// What became of one of the places of this installation.
struct placeEnd {
  enum class how { kept, othersKept, removed, notThere, failed };
  how How = how::notThere;
  std::vector<target> Users;  // for kept: the registrations that use it
  std::string Owner;          // for othersKept: whose it is
};

struct uninstallDone {
  std::vector<fate> Fates;            // for each of the plan's registrations, as it ended
  std::vector<placeEnd> Places;       // for each of the plan's places
  std::vector<std::string> Failures;  // each line of the error stream, in order
  bool Undone = false;  // a registration could not be removed, and those removed came back
};

// Says what plan and done hold, with what cleared held before (register/leftovers.h); gives
// the exit status.
int sayUninstalled(bool json, std::span<const leftover> cleared, const uninstallPlan& plan,
                   const uninstallDone& done, std::ostream& out, std::ostream& err);

}  // namespace brenvale::registration
