#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The names of the short-lived files that a program puts beside a file it replaces: the new
// content before it takes the file's place ("tmp"), and the former entry kept for an undo
// ("kept"). Each name holds the file's own name and the id of the run that made it, so that a
// run that was killed before it could clear them away leaves names that a later run knows.
namespace brenvale {

// "." + fileName + "." + runID + "-" + attempt + "." + kind, e.g. ".brenvale-host.4711-0.tmp".
std::string composeScratchName(std::string_view fileName, std::uint64_t runID, int attempt,
                               std::string_view kind);

// What a scratch name says.
struct scratchName {
  std::string FileName;  // the name of the file it stands beside
  std::uint64_t RunID = 0;
  std::string Kind;  // "tmp" or "kept"
};

// The parts of name when it is a scratch name of either kind; nullopt otherwise.
std::optional<scratchName> readScratchName(std::string_view name);

}  // namespace brenvale
