#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "register/installation/inspection.h"
#include "register/installation/installation.h"
#include "register/installation/report.h"
#include "register/options/options.h"
#include "register/system/system.h"

// What an uninstall will remove, decided before anything is touched (uninstall.h).
namespace brenvale::registration {

// What becomes of one registration: nothing there, removed, kept as another installation's,
// kept as machine-wide without --system, or it could not be looked at or removed.
enum class fate { absent, removed, foreign, needsSystem, failed };

struct uninstallPlan {
  std::optional<refusal> Refused;  // nothing is to be done, and why
  scope Where = scope::user;       // system: the machine-wide registrations go too
  std::vector<hostPlace> Places;   // this installation's: the host, then each copy
  review Before;                   // the chosen browsers' registrations
  std::vector<fate> Fates;         // for each of Before.Registrations; removed: to be removed
  // For each of Places: true when it is there, this user's own, and no registration of any
  // browser will use it, so that it goes.
  std::vector<bool> Unused;
  // The host's folder is not this user's to write (a package's, an installation for every
  // user): its machine-wide registrations go with it, not with an uninstall --system of one
  // user's, which would take them from every user.
  bool InstalledForEveryone = false;
};

uninstallPlan planUninstall(const options& chosen, const installation& here);

}  // namespace brenvale::registration
