#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "register/browsers/locations.h"
#include "register/installation/installation.h"

// What runs that ended before they could finish (a kill, a power cut) left beside the tool's
// own files: the temporary files of their writes and the former entries they kept aside for
// an undo, known by their scratch names (base/scratch_name.h).
namespace brenvale::registration {

// One thing cleared: what, and what became of it ("removed", "put back as <path>").
struct leftover {
  std::filesystem::path Path;
  std::string Done;
};

// Clears what runs that have ended left in every folder where the runs of this installation
// write: the host's folder, its copies' folders, this user's own folder for copies and, on
// Linux and macOS, the folders of the browsers' registrations for the user and, when locked is
// scope::system (the run holds the machine's lock), machine-wide. A temporary file goes; a
// former entry goes back to its place where nothing has taken that place since, and goes
// otherwise; folders made under a scratch name go, and so does a folder for a copy that holds
// nothing. Gives what it cleared; what cannot be cleared stays for the next run.
std::vector<leftover> clearLeftovers(const installation& here, scope locked);

}  // namespace brenvale::registration
