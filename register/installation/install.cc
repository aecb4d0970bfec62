#include "register/installation/install.h"

#include <ranges>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform.h"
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
  std::span<const leftover> cleared = guarded->Cleared;
  // Each extension that registrations of the other installation admit, for those browsers:
  // one install each, said as it goes (or kept for the one document), before the install asked.
  std::vector<std::string> moved;
  if (chosen.MoveFrom) {
    auto from = resolveHostPath(platform::pathFromUtf8(*chosen.MoveFrom));
    if (!from) {
      installPlan refused;
      refused.Refused = refusal{from.error().Text, 1};
      return sayInstalled(chosen.Json, cleared, refused, {}, out, err);
    }
    const installation other = describeInstallation(*from);
    for (const movedRegistrations& group :
         samePath(other.Main.Program, here.Main.Program) ? std::vector<movedRegistrations>()
                                                          : findMoved(other, chosen.Where)) {
      options each = chosen;
      each.ExtensionID = group.ExtensionID;
      each.Browsers = group.Browsers;
      each.KeepRegistered = false;
      const installPlan plan = planInstall(each, here);
      const installDone done = plan.Refused ? installDone{} : carryOut(plan, here);
      std::ostringstream document;
      const int status =
          sayInstalled(chosen.Json, cleared, plan, done, chosen.Json ? document : out, err);
      cleared = {};
      if (status != 0) {
        out << document.str();  // the one document, of the install that failed
        return status;
      }
      if (chosen.Json) moved.push_back(document.str().substr(0, document.str().size() - 1));
    }
  }
  const installPlan plan = planInstall(chosen, here);
  const installDone done = plan.Refused ? installDone{} : carryOut(plan, here);
  return sayInstalled(chosen.Json, cleared, plan, done, out, err, moved);
}

}  // namespace brenvale::registration
