#pragma once

#include "base/error.h"
#include "register/installation/installation.h"
#include "register/system/undo.h"

// The copies of the host that install makes for further extensions (installation.h).
namespace brenvale::registration {

// Puts the host program's bytes at copy.Program, runnable, creating the copy's folder (and
// those above it that are missing, noted in OwnCopies or MachineCopies, whose folders are
// made with mode 0755), unless they are there already; log
// learns how to take each change back. True when it wrote the program, false when the copy
// held the host's bytes already.
[[nodiscard]] result<bool> writeCopy(const installation& here, const hostPlace& copy, undoLog& log);

// True when the copy's program holds the same bytes as the host's: a copy made before the
// host was updated holds the old ones.
bool sameAsHost(const installation& here, const hostPlace& copy);

// Removes OwnCopies and MachineCopies when nothing but their records is left in them, with the
// folders that install made on the way to them.
void removeOwnCopiesFolder(const installation& here);

// Removes the copy's program and manifest, and its folder when nothing else is left in it; then
// OwnCopies, when the copy was there and was its last and install made it, with the folders
// that install made on the way to it.
[[nodiscard]] result<void> removeCopy(const installation& here, const hostPlace& copy);

}  // namespace brenvale::registration
