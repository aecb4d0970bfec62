#include "bridge/catalogue.h"

#include <bit>
#include <cstring>
#include <utility>

#include "bridge/admission.h"

namespace brenvale {
namespace {

// Twice the entries and a power of two. The table is our own because the standard sets
// allocate a node for every entry, and a status answer brings a thousand.
constexpr std::size_t slotCount = 1024;
static_assert(slotCount >= 2 * maxCatalogueEntries && (slotCount & (slotCount - 1)) == 0);

// A hash of id, eight bytes at a time: identifiers of a catalogue share a prefix and differ
// mostly in their last bytes, and a thousand of them are hashed for each status answer.
std::size_t hashOf(std::string_view id) {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = id.size() * multiplier;
  std::size_t at = 0;
  for (; at + 8 <= id.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, id.data() + at, 8);
    hash = std::rotl((hash ^ word) * multiplier, 29);
  }
  std::uint64_t last = 0;
  std::memcpy(&last, id.data() + at, id.size() - at);
  hash = (hash ^ last) * multiplier;
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

// The slot that holds id, or the free slot where it would go.
std::uint16_t& slotFor(keptCatalogue& catalogue, std::string_view id) {
  std::size_t at = hashOf(id) & (slotCount - 1);
  for (;;) {
    std::uint16_t& slot = catalogue.Slots[at];
    if (slot == 0 || catalogue.Entries[slot - 1u].ID == id) return slot;
    at = (at + 1) & (slotCount - 1);
  }
}

}  // namespace

bool keepEntry(keptCatalogue& catalogue, action&& entry) {
  if (catalogue.Entries.size() >= maxCatalogueEntries) return false;
  if (!dynamicID(entry.ID, catalogue.Prefix) || entry.Label.empty() ||
      entry.Label.size() > maxLabelLength)
    return true;
  if (catalogue.Slots.empty()) {
    catalogue.Slots.assign(slotCount, 0);
    // Room for all it may keep, so that the entries are never moved.
    catalogue.Entries.reserve(maxCatalogueEntries);
  }
  std::uint16_t& slot = slotFor(catalogue, entry.ID);
  if (slot != 0) return true;  // a repeated identifier
  catalogue.Entries.push_back(std::move(entry));
  slot = static_cast<std::uint16_t>(catalogue.Entries.size());
  return catalogue.Entries.size() < maxCatalogueEntries;
}

}  // namespace brenvale
