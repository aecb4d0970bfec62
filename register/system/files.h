#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/platform.h"
#include "register/system/undo.h"

// The manifests the tool reads and writes, beside the host and in the browsers' folders.
namespace brenvale::registration {

// The whole of a regular file of at most 1 MiB, or nullopt when there is no file of that name.
// Anything else at the name (a named pipe, a device, a folder) is never read and fails.
[[nodiscard]] result<std::optional<std::string>> readSmallFile(const std::filesystem::path& file);

// Puts bytes into file as platform::writeFileAtomically does, a step of the run between the two
// halves (register/steps.h). Fails in context: "cannot write <file>: <reason>".
[[nodiscard]] result<void> writeWhole(const std::filesystem::path& file, std::string_view bytes,
                                      platform::readers access);

// Puts bytes into a new file at file, readable by everyone (a machine-wide manifest must be), so
// that no reader ever sees half of it. What stood there, a symbolic link included, is replaced
// itself and never followed; log learns how to put it back exactly as it was, or to remove the
// new file when nothing stood there. On failure file is as it was.
[[nodiscard]] result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                                       undoLog& log);

// Creates folder and the folders above it that are missing, all at once: they are made under a
// scratch name (base/scratch_name.h) beside the outermost of them, with a record in folder of
// which they are (register/created.h), and renamed into place, so that a run killed on the way
// leaves nothing that a later run does not know as its own (register/leftovers.h). Gives those
// it made, outermost first; log learns to remove the record and each folder (while it is
// empty). Fails, having made nothing, where a file stands in the way or a folder cannot be made.
[[nodiscard]] result<std::vector<std::filesystem::path>> createFolders(
    const std::filesystem::path& folder, undoLog& log);

// The folders from folder up (from the nearest that exists) that hold a record of
// createFolders', each naming itself among the folders it records: where the record of a
// registration's or a copy's folders is, also when a run that was removing them did not finish.
// The nearest first.
std::vector<std::filesystem::path> findCreatedRecords(const std::filesystem::path& folder);

// What uninstall does once nothing of the tool's is left in folders that createFolders made:
// removes each folder that a record in holders names, innermost first, while it holds nothing
// but the record. The record keeps to the folders that are left: before a folder goes, the
// record goes up into the folder above it where that is one of them, so that a run stopped at
// any point leaves a record of what is left, which findCreatedRecords finds. Records that share
// folders are taken along together: a folder goes once every record's folders inside it have
// gone. Each change is a step (register/steps.h).
void removeCreatedFolders(const std::vector<std::filesystem::path>& holders);

}  // namespace brenvale::registration
