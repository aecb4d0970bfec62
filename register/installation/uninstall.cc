#include "register/installation/uninstall.h"

#include <string>
#include <system_error>
#include <vector>

#include "register/installation/copies.h"
#include "register/installation/guard.h"
#include "register/installation/inspection.h"
#include "register/installation/uninstall_plan.h"
#include "register/installation/uninstall_report.h"
#include "register/installation/report.h"
#include "register/system/steps.h"
#include "register/system/undo.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

fate removeOne(const registrationReview& r, std::vector<std::string>& created,
               std::vector<std::string>& failures, undoLog& log) {
  auto removed = removeRegistration(r.Registration, created, log);
  if (!removed) {
    failures.push_back(removed.error().Text);
    return fate::failed;
  }
  if (!*removed) return fate::absent;
  noteStep("removed " + r.Where);
  return fate::removed;
}

placeEnd removePlace(const installation& here, const hostPlace& place,
                     std::vector<std::string>& failures) {
  if (!place.ID.empty()) {
    if (auto removed = removeCopy(here, place); !removed) {
      failures.push_back(removed.error().Text);
      return {placeEnd::how::failed, {}, {}};
    }
    return {placeEnd::how::removed, {}, {}};
  }
  std::error_code code;
  // Nothing to remove is nothing to do, in a folder that cannot be written too.
  if (!fs::exists(fs::symlink_status(place.Manifest, code)))
    return {placeEnd::how::notThere, {}, {}};
  auto removed = removeFile(place.Manifest);
  if (!removed) {
    failures.push_back(removed.error().Text);
    return {placeEnd::how::failed, {}, {}};
  }
  if (!*removed) return {placeEnd::how::notThere, {}, {}};
  noteStep("removed " + showPath(place.Manifest));
  return {placeEnd::how::removed, {}, {}};
}

// The registrations go all or none: one that cannot be removed brings back the others, so
// that a removal that fails loses nothing that an administrator or user chose. False when they
// came back; when they went, so has what kept them for the undo.
bool removeRegistrations(const uninstallPlan& plan, std::vector<std::string>& created,
                         uninstallDone& done) {
  const std::vector<registrationReview>& registrations = plan.Before.Registrations;
  undoLog log;
  for (std::size_t i = 0; i < registrations.size(); ++i) {
    const registrationReview& r = registrations[i];
    fate f = plan.Fates[i];
    if (f == fate::failed) done.Failures.push_back(r.Unreadable->Text);
    if (f == fate::removed) f = removeOne(r, created, done.Failures, log);
    done.Fates.push_back(f);
    if (f != fate::failed || plan.Fates[i] == fate::failed) continue;
    bool complete = true;
    for (const error& e : rollBack(log)) {
      done.Failures.push_back(e.Text);
      complete = false;
    }
    done.Failures.emplace_back(describeUndone(complete));
    done.Undone = true;
    return false;
  }
  return true;
}

uninstallDone carryOut(const uninstallPlan& plan, const installation& here) {
  uninstallDone done;
  const std::vector<registrationReview>& registrations = plan.Before.Registrations;
  std::vector<std::string> created;
  if (!removeRegistrations(plan, created, done)) return done;

  // The folders or keys that install created go once all that it put into them has gone, also
  // those of a run that did not finish.
  for (const registrationReview& r : registrations) {
    const target& t = r.Registration;
    if (t.Where == scope::user || plan.Where == scope::system) findUnfinished(t, created);
  }
  removeCreated(std::move(created));

  // What no registration of any browser uses any more goes, copies with their folders.
  const review after = reviewRegistrations(allBrowsers, plan.Places);
  for (const hostPlace& place : plan.Places) {
    std::vector<target> users;
    for (const registrationReview* r : findUses(after, place)) users.push_back(r->Registration);
    // Another user's, whose registrations this run cannot see: theirs to remove.
    const fs::path file = place.ID.empty() ? place.Manifest : place.Program;
    if (!users.empty())
      done.Places.push_back({placeEnd::how::kept, std::move(users), {}});
    else if (!ownedByThisUser(file))
      done.Places.push_back({placeEnd::how::othersKept, {}, describeOwnerOf(file)});
    else
      done.Places.push_back(removePlace(here, place, done.Failures));
  }
  return done;
}

}  // namespace

int uninstall(const options& chosen, const installation& here, std::ostream& out,
              std::ostream& err) {
  auto guarded = guardRun(chosen, here);
  if (!guarded) {
    uninstallPlan refused;
    refused.Refused = refuseUnlocked(guarded.error());
    return sayUninstalled(chosen.Json, {}, refused, {}, out, err);
  }
  const uninstallPlan plan = planUninstall(chosen, here);
  const uninstallDone done = carryOut(plan, here);
  return sayUninstalled(chosen.Json, guarded->Cleared, plan, done, out, err);
}

}  // namespace brenvale::registration
