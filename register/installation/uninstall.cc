#include "register/installation/uninstall.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "channel/native_host.h"
#include "register/installation/copies.h"
#include "register/installation/inspection.h"
#include "register/installation/report.h"
#include "register/system/steps.h"

namespace brenvale::registration {
namespace {

namespace fs = std::filesystem;

// What became of one registration.
enum class fate { absent, removed, foreign, needsSystem, failed };

struct handled {
  target Registration;
  fate Fate;
};

fate removeOne(const registrationReview& r, const options& chosen,
               std::vector<std::string>& created, std::ostream& err) {
  if (r.Unreadable) {
    complain(err, r.Unreadable->Text);
    return fate::failed;
  }
  if (!r.Present) return fate::absent;
  if (!r.Own && !chosen.AnyInstallation) return fate::foreign;
  if (r.Registration.Where == scope::system && chosen.Where != scope::system)
    return fate::needsSystem;
  auto removed = removeRegistration(r.Registration, created);
  if (!removed) {
    complain(err, removed.error().Text);
    return fate::failed;
  }
  if (!*removed) return fate::absent;
  noteStep("removed " + r.Where);
  return fate::removed;
}

std::string describeFate(const registrationReview& r, fate f) {
  const std::string machine = r.Registration.Where == scope::system ? " (machine-wide)" : "";
  switch (f) {
    case fate::absent:
      return "";
    case fate::removed:
      return "removed " + r.Where + machine;
    case fate::foreign:
      return "kept " + r.Where + machine + ": it leads to another installation, " +
             (r.Manifest.Program.empty() ? showPath(r.Manifest.File)
                                         : showPath(r.Manifest.Program)) +
             " (--any-installation removes it too)";
    case fate::needsSystem:
      return "kept " + r.Where +
             " (machine-wide): removing it needs --system, run as administrator";
    case fate::failed:
      return "could not remove " + r.Where + machine + " (see above)";
  }
  return "";
}

}  // namespace

int uninstall(const options& chosen, const installation& here, std::ostream& out,
              std::ostream& err) {
  std::vector<hostPlace> places = listPlaces(here);
  const review before = reviewRegistrations(chooseBrowsers(chosen), places);

  std::vector<handled> done;
  std::vector<std::string> created;
  bool failed = false, left = false;
  for (const browserReview& b : before.Browsers) {
    std::vector<std::string> lines, nothingAt;
    for (const std::size_t index : b.Places) {
      const registrationReview& r = before.Registrations[index];
      auto known = std::ranges::find(done, r.Registration, &handled::Registration);
      if (known == done.end()) {
        done.push_back({r.Registration, removeOne(r, chosen, created, err)});
        known = done.end() - 1;
      }
      failed = failed || known->Fate == fate::failed;
      left = left || known->Fate == fate::needsSystem;
      if (known->Fate == fate::absent)
        nothingAt.push_back(r.Where);
      else
        lines.push_back(describeFate(r, known->Fate) + describeSharing(b.Browser, r.Registration));
    }
    if (lines.empty()) lines.push_back("not registered (nothing at " + joinTexts(nothingAt) + ")");
    for (const std::string& line : lines) out << label(b.Browser) << line << "\n";
  }

  // The folders or keys that install created go once all that it put into them has gone, also
  // those of a run that did not finish.
  for (const browserReview& b : before.Browsers)
    for (const std::size_t index : b.Places) {
      const target& t = before.Registrations[index].Registration;
      if (t.Where == scope::user || chosen.Where == scope::system) findUnfinished(t, created);
    }
  removeCreated(std::move(created));

  // What no registration of any browser uses any more goes, copies with their folders.
  const review after = reviewRegistrations(allBrowsers, places);
  for (const hostPlace& place : places) {
    const std::string name = place.ID.empty() ? "Host manifest " + showPath(place.Manifest)
                                              : "Host copy for " + originFor(place.ID) + " " +
                                                    showPath(place.Program.parent_path());
    std::vector<std::string> users;
    for (const registrationReview* r : findUses(after, place))
      users.push_back(std::string(r->Registration.Owner->Title) + "'s registration " +
                      std::string(describeScope(r->Registration.Where)));
    if (!users.empty()) {
      out << name << ": kept, " << joinTexts(users) << (users.size() == 1 ? " uses" : " use")
          << " it\n";
      continue;
    }
    std::error_code code;
    if (place.ID.empty() && !fs::exists(fs::symlink_status(place.Manifest, code))) {
      // Nothing to remove is nothing to do, in a folder that cannot be written too.
      out << name << ": not there\n";
    } else if (place.ID.empty()) {
      auto removed = removeFile(place.Manifest);
      if (!removed) {
        complain(err, removed.error().Text);
        failed = true;
      } else {
        if (*removed) noteStep("removed " + showPath(place.Manifest));
        out << name << (*removed ? ": removed\n" : ": not there\n");
      }
    } else if (auto removed = removeCopy(here, place); !removed) {
      complain(err, removed.error().Text);
      failed = true;
    } else {
      out << name << ": removed\n";
    }
  }
  if (left)
    complain(err,
             "a machine-wide registration is left: run brenvale-register uninstall --system as "
             "administrator (or root) to remove it");
  return failed || left ? 1 : 0;
}

}  // namespace brenvale::registration
