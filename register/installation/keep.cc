/*
 * Separates the registrations that can stay from those to be written, and finds copies whose
 * program differs from the host's.
 */
#include "register/installation/keep.h"

#include <algorithm>

#include "register/installation/copies.h"

namespace brenvale::registration {

std::vector<keptRegistration> keepRegistered(const review& before, std::vector<target>& targets) {
  std::vector<keptRegistration> kept;
  for (const registrationReview& r : before.Registrations) {
    // Only a present registration of this installation, with a manifest free of defects and a
    // known origin, can be kept.
    if (!r.Present || !r.Own || !r.Manifest.Defects.empty() || !r.Manifest.Origin) continue;
    const auto admits = reviewBeside(r.Own->Program).Admits;
    if (admits && *admits == *r.Manifest.Origin &&
        std::ranges::find(targets, r.Registration) != targets.end())
      kept.push_back({r.Registration, r.Where, *r.Manifest.Origin});
  }
  // Runs after the loop, which still searches the full list of targets.
  std::erase_if(targets, [&](const target& t) {
    return std::ranges::find(kept, t, &keptRegistration::Registration) != kept.end();
  });
  return kept;
}

std::vector<hostPlace> findStaleCopies(const installation& here,
                                       const std::vector<hostPlace>& places) {
  std::vector<hostPlace> stale;
  // The host has an empty ID and is skipped, being the measure itself.
  for (const hostPlace& place : places)
    if (!place.ID.empty() && !sameAsHost(here, place)) stale.push_back(place);
  return stale;
}

}  // namespace brenvale::registration
