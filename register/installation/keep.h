#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "register/browsers/browser.h"
#include "register/installation/inspection.h"
#include "register/installation/installation.h"
#include "register/system/system.h"
#include "register/system/undo.h"

// install --keep-registered, which a package or an installer runs after it has put a new
// version in place: each browser keeps the extension that the user chose for it, the copies
// of the host become the new version too, and only the browsers with no sound registration
// of this installation are registered for the given extension.
namespace brenvale::registration {

struct keeping {
  std::vector<const registrationReview*> Kept;  // into the review that keepRegistered was given
  std::vector<hostPlace> Refreshed;             // the copies that were brought up to date
};

// Takes out of targets each registration that leads soundly to this installation as before
// saw it (its manifest and the one beside the program it names admit the same extension).
// Changes nothing.
keeping keepRegistered(const review& before, std::vector<target>& targets);

// Brings every copy among places up to date with the host, noting each in k; log learns how to
// put back each copy.
[[nodiscard]] result<void> refreshCopies(const installation& here,
                                         const std::vector<hostPlace>& places, keeping& k,
                                         undoLog& log);

// For the report: "kept <where>, for <origin>" when t, b's registration, is kept.
std::optional<std::string> describeKept(const keeping& k, browser b, const target& t);

// For the report: a line for each copy that was brought up to date.
void reportRefreshed(const keeping& k, std::ostream& out);

}  // namespace brenvale::registration
