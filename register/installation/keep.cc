#include "register/installation/keep.h"

#include <algorithm>

#include "channel/native_host.h"
#include "register/installation/copies.h"
#include "register/installation/report.h"

namespace brenvale::registration {

keeping keepRegistered(const review& before, std::vector<target>& targets) {
  keeping k;
  for (const registrationReview& r : before.Registrations) {
    if (!r.Present || !r.Own || !r.Manifest.Defects.empty() || !r.Manifest.Origin) continue;
    const auto admits = reviewBeside(r.Own->Program).Admits;
    if (admits && *admits == *r.Manifest.Origin &&
        std::ranges::find(targets, r.Registration) != targets.end())
      k.Kept.push_back(&r);
  }
  std::erase_if(targets, [&](const target& t) {
    return std::ranges::find(k.Kept, t, &registrationReview::Registration) != k.Kept.end();
  });
  return k;
}

result<void> refreshCopies(const installation& here, const std::vector<hostPlace>& places,
                           keeping& k, undoLog& log) {
  for (const hostPlace& place : places) {
    if (place.ID.empty() || sameAsHost(here, place)) continue;
    if (auto written = writeCopy(here, place, log); !written) return written.error();
    k.Refreshed.push_back(place);
  }
  return {};
}

std::optional<std::string> describeKept(const keeping& k, browser b, const target& t) {
  const auto found = std::ranges::find(k.Kept, t, &registrationReview::Registration);
  if (found == k.Kept.end()) return std::nullopt;
  return "kept " + (*found)->Where + ", for " + *(*found)->Manifest.Origin + describeSharing(b, t);
}

void reportRefreshed(const keeping& k, std::ostream& out) {
  for (const hostPlace& copy : k.Refreshed)
    out << "Host copy for " << originFor(copy.ID) << " " << showPath(copy.Program)
        << ": brought up to date with the host\n";
}

}  // namespace brenvale::registration
