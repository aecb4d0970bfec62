#pragma once

#include <optional>
#include <string>
#include <vector>

#include "register/browsers/browser.h"
#include "register/installation/installation.h"
#include "register/installation/keep.h"
#include "register/installation/report.h"
#include "register/options/options.h"
#include "register/system/system.h"

// What an install will change, decided before anything is touched (install.h).
namespace brenvale::registration {

// Where the extension is served from, and why.
struct serving {
  hostPlace Place;
  bool Unchanged = false;  // its manifest admits the id already, as it stands
  std::string Why;         // for a copy: what holds the manifest beside the host
};

// One change that an install makes, or, planned only, a thing it leaves as it is.
struct installAction {
  enum class kind { refreshCopy, writeCopy, writeManifest, keepManifest, writeRegistration,
                    keepRegistration, removeCopy };
  kind Kind;
  hostPlace Place;                     // the copy or the manifest's place
  std::optional<target> Registration = std::nullopt;  // for a registration
};

struct installPlan {
  std::optional<refusal> Refused;  // nothing is to be done, and why
  std::string ExtensionID;
  scope Where = scope::user;
  std::vector<browser> Browsers;  // those chosen, in order
  bool AllOrNothing = false;      // browsers were named: all are registered, or none
  std::vector<target> Targets;    // the registrations to write, each place once, in order
  std::vector<keptRegistration> Kept;  // those that stay as they are (--keep-registered)
  std::vector<hostPlace> Refresh;      // copies to bring up to date with the host
  serving Serving;                     // where Targets lead, when there are any
  std::string ManifestText;            // what Targets and Serving's manifest hold
  std::vector<hostPlace> Unused;  // copies that no registration will use: they go at the end
};

// Looks at the host, its copies and every registration, and decides what install does.
// Refuses a host program that is missing or cannot be run (1), and one whose path no manifest
// can carry (2).
installPlan planInstall(const options& chosen, const installation& here);

// The registrations of the installation from, for where, that lead soundly to it, by the
// extension they admit: each group an install of that extension for those browsers, which
// moves them to another installation (--move-from). In the order of the browsers.
struct movedRegistrations {
  std::string ExtensionID;
  std::vector<browser> Browsers;
};
std::vector<movedRegistrations> findMoved(const installation& from, scope where);

// The plan as a list, in the order in which it is carried out.
std::vector<installAction> listPlanned(const installPlan& plan);

}  // namespace brenvale::registration
