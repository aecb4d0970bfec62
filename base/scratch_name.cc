/*
 * Builds the names of scratch files and takes them apart again. Reading works from the end
 * inwards, because the file's own name at the front may hold dots and dashes: ".a.b.12-3.tmp" is
 * cut to "a.b.12-3", then split at the last dash and the last dot before it into "a.b", 12 and 3.
 */
#include "base/scratch_name.h"

#include <algorithm>
#include <charconv>

namespace brenvale {
namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string composeScratchName(std::string_view fileName, std::uint64_t runID, int attempt,
                               std::string_view kind) {
  return "." + std::string(fileName) + "." + std::to_string(runID) + "-" + std::to_string(attempt) +
         "." + std::string(kind);
}

std::optional<scratchName> readScratchName(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  std::string_view kind;
  for (const std::string_view k : {".tmp", ".kept"})
    if (name.ends_with(k)) kind = k;
  if (kind.empty()) return std::nullopt;
  name.remove_suffix(kind.size());
  // From the end: "<file name>.<run>-<attempt>"; the file's own name may hold dots.
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !allDigits(name.substr(dash + 1))) return std::nullopt;
  const std::size_t dot = name.rfind('.', dash);
  // A dot at 0 means an empty file name, as in "..12-0.tmp".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view run = name.substr(dot + 1, dash - dot - 1);
  scratchName parts;
  // from_chars stops at the first non-digit without an error, hence the digit test first; a number
  // beyond 64 bits is refused through ec.
  if (!allDigits(run) ||
      std::from_chars(run.data(), run.data() + run.size(), parts.RunID).ec != std::errc())
    return std::nullopt;
  parts.FileName = std::string(name.substr(0, dot));
  parts.Kind = std::string(kind.substr(1));
  return parts;
}

}  // namespace brenvale
