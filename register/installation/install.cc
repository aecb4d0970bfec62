#include "register/installation/install.h"

#include <ranges>
#include <vector>

#include "register/installation/copies.h"
#include "register/installation/guard.h"
#include "register/installation/install_plan.h"
#include "register/installation/install_report.h"
#include "register/installation/report.h"
#include "register/installation/inspection.h"
#include "register/system/files.h"
#include "register/system/undo.h"

namespace brenvale::registration {
namespace {

using kind = installAction::kind;

// The changes of a run: the first log holds the programs and the manifest, then one log per
// registration.
struct changes {
  std::vector<undoLog> Logs = std::vector<undoLog>(1);
  installDone Done;

  // Takes back every change of the run, after the failure that stops it.
  void undoAll(const error& stop) {
    Done.Failures.push_back(stop.Text);
    bool complete = true;
    for (undoLog& log : std::views::reverse(Logs))
      for (const error& e : rollBack(log)) {
        Done.Failures.push_back(e.Text);
        complete = false;
      }
    Done.Failures.emplace_back(describeUndone(complete));
    Done.Done.clear();
    Done.Undone = true;
  }
};

// After a run that registered: the planned copies that no registration uses now go.
void removeUnused(const installation& here, const installPlan& plan, installDone& done) {
  if (plan.Unused.empty()) return;
  const review now = reviewRegistrations(allBrowsers, listPlaces(here));
  for (const hostPlace& copy : plan.Unused) {
    if (!findUses(now, copy).empty()) continue;
    if (auto removed = removeCopy(here, copy); !removed)
      done.Failures.push_back(removed.error().Text);
    else
      done.Done.push_back({kind::removeCopy, copy});
  }
}

installDone carryOut(const installPlan& plan, const installation& here) {
  changes run;
  installDone& done = run.Done;
  for (const hostPlace& copy : plan.Refresh) {
    auto written = writeCopy(here, copy, run.Logs[0]);
    if (!written) {
      run.undoAll(written.error());
      return std::move(done);
    }
    if (*written) done.Done.push_back({kind::refreshCopy, copy});
  }
  if (plan.Targets.empty()) {
    removeUnused(here, plan, done);
    return std::move(done);
  }
  const hostPlace& place = plan.Serving.Place;
  if (!place.ID.empty()) {
    auto written = writeCopy(here, place, run.Logs[0]);
    if (!written) {
      run.undoAll(written.error());
      return std::move(done);
    }
    if (*written) done.Done.push_back({kind::writeCopy, place});
  }
  if (!plan.Serving.Unchanged) {
    if (auto written = replaceFile(place.Manifest, plan.ManifestText, run.Logs[0]); !written) {
      run.undoAll(written.error());
      return std::move(done);
    }
    done.Done.push_back({kind::writeManifest, place});
  }
  for (const target& t : plan.Targets) {
    undoLog& log = run.Logs.emplace_back();
    auto registeredNow = writeRegistration(t, place.Manifest, plan.ManifestText, log);
    if (registeredNow) {
      done.Done.push_back({kind::writeRegistration, place, t});
      continue;
    }
    // Named browsers are all or nothing; otherwise one that cannot be registered is left out.
    if (plan.AllOrNothing || done.Failed.size() + 1 == plan.Targets.size()) {
      run.undoAll(registeredNow.error());
      return std::move(done);
    }
    done.Failures.push_back(registeredNow.error().Text);
    for (const error& e : rollBack(log)) done.Failures.push_back(e.Text);
    done.Failed.push_back(t);
  }
  removeUnused(here, plan, done);
  return std::move(done);
}

}  // namespace

int install(const options& chosen, const installation& here, std::ostream& out, std::ostream& err) {
  auto guarded = guardRun(chosen, here);
  if (!guarded) {
    installPlan refused;
    refused.Refused = refuseUnlocked(guarded.error());
    return sayInstalled(chosen.Json, {}, refused, {}, out, err);
  }
  const installPlan plan = planInstall(chosen, here);
  const installDone done = plan.Refused ? installDone{} : carryOut(plan, here);
  return sayInstalled(chosen.Json, guarded->Cleared, plan, done, out, err);
}

}  // namespace brenvale::registration
