/*
 * Decides what an uninstall will remove, without removing anything. planUninstall reviews the
 * chosen browsers' registrations and gives each a fate, then reviews those of all browsers to see
 * which places would be left without a user. The fates must be complete before that second step,
 * which reads them.
 */
#include "register/installation/uninstall_plan.h"

#include <algorithm>
#include <system_error>

namespace brenvale::registration {
namespace {

// The order decides: another installation's machine-wide registration is reported as foreign, not
// as needing --system, because Own is tested before the scope.
fate decideFate(const registrationReview& r, const options& chosen) {
  if (r.Unreadable) return fate::failed;
  if (!r.Present) return fate::absent;
  if (!r.Own && !chosen.AnyInstallation) return fate::foreign;
  if (r.Registration.Where == scope::system && chosen.Where != scope::system)
    return fate::needsSystem;
  return fate::removed;
}

}  // namespace

uninstallPlan planUninstall(const options& chosen, const installation& here) {
  uninstallPlan plan;
  plan.Where = chosen.Where;
  plan.Places = listPlaces(here);
  plan.InstalledForEveryone = !writableFolder(here.Folder);
  plan.Before = reviewRegistrations(chooseBrowsers(chosen), plan.Places);
  for (const registrationReview& r : plan.Before.Registrations)
    plan.Fates.push_back(decideFate(r, chosen));
  // What every browser's registrations lead to, less those that go.
  const review all = reviewRegistrations(allBrowsers, plan.Places);
  for (const hostPlace& place : plan.Places) {
    bool used = false;
    for (const registrationReview* r : findUses(all, place)) {
      const auto& rs = plan.Before.Registrations;
      // A registration missing from the chosen browsers' review belongs to a browser that was not
      // named, so it stays and keeps the place in use. One that is found counts as a use unless
      // its fate is removed.
      const auto known = std::ranges::find(rs, r->Registration, &registrationReview::Registration);
      used = used || known == rs.end() ||
             plan.Fates[static_cast<std::size_t>(known - rs.begin())] != fate::removed;
    }
    std::error_code code;
    // symlink_status looks at the link itself, so a manifest that is a dangling link still counts
    // as there.
    const bool there = !place.ID.empty() ||
                       std::filesystem::exists(std::filesystem::symlink_status(place.Manifest, code));
    const bool own = ownedByThisUser(place.ID.empty() ? place.Manifest : place.Program);
    plan.Unused.push_back(!used && there && own);
  }
  return plan;
}

}  // namespace brenvale::registration
