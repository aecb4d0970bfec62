#pragma once

#include <string>
#include <vector>

#include "register/installation/inspection.h"
#include "register/installation/installation.h"
#include "register/system/system.h"

// install --keep-registered, which a package or an installer runs after it has put a new
// version in place: each browser keeps the extension that the user chose for it, the copies
// of the host become the new version too, and only the browsers with no sound registration
// of this installation are registered for the given extension.
namespace brenvale::registration {

// A registration that stays as it is.
struct keptRegistration {
  target Registration;
  std::string Where;   // as describeLocation() gives it
  std::string Origin;  // the extension it admits
};

// Takes out of targets each registration that leads soundly to this installation as before
// saw it (its manifest and the one beside the program it names admit the same extension), and
// gives those. Changes nothing.
std::vector<keptRegistration> keepRegistered(const review& before, std::vector<target>& targets);

// The copies among places whose program is not the host's as it is now: made before the host
// was updated.
std::vector<hostPlace> findStaleCopies(const installation& here,
                                       const std::vector<hostPlace>& places);

}  // namespace brenvale::registration
