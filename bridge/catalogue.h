#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "channel/records.h"

namespace brenvale {

// Each catalogue passes at most this many entries; labels are 1 to 512 bytes.
inline constexpr std::size_t maxCatalogueEntries = 500;
inline constexpr std::size_t maxLabelLength = 512;

// The entries of one catalogue that pass into the status record, gathered one at a time as
// the bridge's answer is read, so that no more of a long catalogue is ever kept.
struct keptCatalogue {
  std::string_view Prefix;      // of the dynamic identifiers the catalogue holds
  std::vector<action> Entries;  // in the bridge's order
  // Entries by identifier, for telling a repeated one: a table of 1 + the index into Entries,
  // 0 where free, found by the identifier's hash and the slots after it.
  std::vector<std::uint16_t> Slots;
};

// Keeps entry when its id is a dynamic identifier for the catalogue's prefix that no kept
// entry has, and its label is 1 to 512 bytes, while fewer than 500 are kept. Gives whether the
// catalogue has room for more.
bool keepEntry(keptCatalogue& catalogue, action&& entry);

}  // namespace brenvale
