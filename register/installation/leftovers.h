#pragma once

#include <ostream>

#include "register/installation/installation.h"
#include "register/browsers/locations.h"

// What runs that ended before they could finish (a kill, a power cut) left beside the tool's
// own files: the temporary files of their writes and the former entries they kept aside for
// an undo, known by their scratch names (base/scratch_name.h).
namespace brenvale::registration {

// Clears what runs that have ended left in every folder where the runs of this installation
// write: the host's folder, its copies' folders, this user's own folder for copies and, on
// Linux and macOS, the folders of the browsers' registrations for the user and, when locked is
// scope::system (the run holds the machine's lock), machine-wide. A temporary file goes; a
// former entry goes back to its place where nothing has taken that place since, and goes
// otherwise; folders made under a scratch name go, and so does a folder for a copy that holds
// nothing. Says on out what it cleared; what cannot be cleared stays for the
// next run.
void clearLeftovers(const installation& here, scope locked, std::ostream& out);

}  // namespace brenvale::registration
