#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "register/installation/install_plan.h"
#include "register/installation/leftovers.h"

// What an install did, and how it says so: lines for a person, or one JSON document (--json).
namespace brenvale::registration {

struct installDone {
  std::vector<installAction> Done;    // the changes made and kept, in order
  std::vector<target> Failed;         // registrations left out, each taken back
  std::vector<std::string> Failures;  // each line of the error stream, in order
  bool Undone = false;                // every change of the run was taken back
};

// Says what plan and done hold, with what cleared held before (register/leftovers.h); gives
// the exit status. moved: the --json documents of the installs that moved registrations here
// before (--move-from), which the document holds as "moved".
int sayInstalled(bool json, std::span<const leftover> cleared, const installPlan& plan,
                 const installDone& done, std::ostream& out, std::ostream& err,
                 std::span<const std::string> moved = {});

}  // namespace brenvale::registration
