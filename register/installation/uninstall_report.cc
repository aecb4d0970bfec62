/*
 * Tells the outcome of an uninstall as lines or as one JSON document, and derives its exit status.
 * sayUninstalled picks the form; both combine the plan, which holds the registrations and places,
 * with what was done, matched by index. listFailures and findExit serve both forms, so they agree
 * on errors and status. A refused run brings an empty plan, and one that was taken back has no
 * outcome for its places, so both cases are kept away from the indexed lists.
 */
#include "register/installation/uninstall_report.h"

#include <algorithm>
#include <functional>

#include "channel/native_host.h"
#include "json/writer.h"
#include "register/installation/report.h"

namespace brenvale::registration {
namespace {

// An absent registration gets no text: describeBrowser gathers such places into one line, and the
// JSON form leaves the text out.
std::string describeFate(const uninstallPlan& plan, const registrationReview& r, fate f) {
  const std::string machine = r.Registration.Where == scope::system ? " (machine-wide)" : "";
  switch (f) {
    case fate::absent:
      return "";
    case fate::removed:
      return "removed " + showInLine(r.Where) + machine;
    case fate::foreign:
      // A manifest that names no program is shown by its own path, so that the line still says
      // where the registration leads.
      return "kept " + showInLine(r.Where) + machine + ": it leads to another installation, " +
             (r.Manifest.Program.empty() ? showPathInLine(r.Manifest.File)
                                         : showPathInLine(r.Manifest.Program)) +
             " (--any-installation removes it too)";
    case fate::needsSystem:
      // Advice to use --system would be wrong for a host installed for everyone, as it would take
      // the registration from the other users too.
      if (plan.InstalledForEveryone)
        return "kept " + showInLine(r.Where) +
               " (machine-wide): it serves every user of this machine, and goes when the host "
               "is removed for everyone (as a package is)";
      return "kept " + showInLine(r.Where) +
             " (machine-wide): removing it needs --system, run as administrator";
    case fate::failed:
      return "could not remove " + showInLine(r.Where) + machine + " (see above)";
  }
  return "";
}

// The lines of one browser: what became of each place it looks.
std::vector<std::string> describeBrowser(const uninstallPlan& plan, const uninstallDone& done,
                                         const browserReview& b) {
  // Places with nothing there are set aside and mentioned only if no other line came up. With both
  // places absent the result is one line, "not registered (nothing at A and B)"; with one removed,
  // the absent one goes unsaid.
  std::vector<std::string> lines, nothingAt;
  for (const std::size_t index : b.Places) {
    const registrationReview& r = plan.Before.Registrations[index];
    const fate f = done.Fates[index];
    if (f == fate::absent)
      nothingAt.push_back(showInLine(r.Where));
    else
      lines.push_back(describeFate(plan, r, f) + describeSharing(b.Browser, r.Registration));
  }
  if (lines.empty()) lines.push_back("not registered (nothing at " + joinTexts(nothingAt) + ")");
  return lines;
}

// A copy is shown by its folder, since the folder goes with it; the host's place is shown by its
// manifest, the only thing removed there.
std::string namePlace(const hostPlace& place) {
  return place.ID.empty() ? "Host manifest " + showPathInLine(place.Manifest)
                          : nameCopy(place, place.Program.parent_path());
}

std::string describePlace(const placeEnd& end) {
  switch (end.How) {
    case placeEnd::how::kept:
      return "kept, " + describeUsers(end.Users);
    case placeEnd::how::othersKept:
      return "kept: it belongs to " + end.Owner + ", whose registrations this run cannot see";
    case placeEnd::how::removed:
      return "removed";
    case placeEnd::how::notThere:
      return "not there";
    case placeEnd::how::failed:
      // A failed place has no sentence of its own: its reason is among the failures, and sayAsText
      // skips it.
      break;
  }
  return "";
}

bool anyFate(const uninstallDone& done, fate f) {
  return std::ranges::find(done.Fates, f) != done.Fates.end();
}

// The error stream's lines: what failed, then what is left for an administrator.
std::vector<std::string> listFailures(const uninstallPlan& plan, const uninstallDone& done) {
  std::vector<std::string> failures = done.Failures;
  if (plan.Refused) failures.push_back(plan.Refused->Text);
  // After an undo the registrations are as before and the failure is the news, so the advice about
  // machine-wide ones would only distract. The JSON form gets the same texts in "failed".
  if (!done.Undone && anyFate(done, fate::needsSystem))
    failures.push_back(plan.InstalledForEveryone
                           ? "a machine-wide registration is left: it serves every user of this "
                             "machine, and goes when the host is removed for everyone (as a "
                             "package is), not with your uninstall"
                           : "a machine-wide registration is left: run brenvale-register "
                             "uninstall --system as administrator (or root) to remove it");
  return failures;
}

// A refusal keeps its own status, such as 3 for a busy lock, and goes before the rest.
// Registrations that were removed or lead to another installation give 0, while one that needs
// --system gives 1 although nothing went wrong.
int findExit(const uninstallPlan& plan, const uninstallDone& done) {
  if (plan.Refused) return plan.Refused->Exit;
  if (done.Undone) return 1;
  const bool failed =
      anyFate(done, fate::failed) || std::ranges::any_of(done.Places, [](const placeEnd& p) {
        return p.How == placeEnd::how::failed;
      });
  return failed || anyFate(done, fate::needsSystem) ? 1 : 0;
}

int sayAsText(std::span<const leftover> cleared, const uninstallPlan& plan,
              const uninstallDone& done, std::ostream& out, std::ostream& err) {
  sayCleared(cleared, out);
  // Guards the indexing below: after an undo, Fates may stop at the registration that failed and
  // Places is empty, so there is no entry for each element of the plan.
  if (!plan.Refused && !done.Undone) {
    for (const browserReview& b : plan.Before.Browsers)
      for (const std::string& line : describeBrowser(plan, done, b))
        out << label(b.Browser) << line << "\n";
    for (std::size_t i = 0; i < plan.Places.size(); ++i)
      if (done.Places[i].How != placeEnd::how::failed)
        out << namePlace(plan.Places[i]) << ": " << describePlace(done.Places[i]) << "\n";
  }
  for (const std::string& text : listFailures(plan, done)) complain(err, text);
  return findExit(plan, done);
}

// These names are read by programs, unlike the sentences of describeFate, so rewording those must
// not touch them.
std::string_view fateName(fate f) {
  switch (f) {
    case fate::absent:
      return "absent";
    case fate::removed:
      return "removed";
    case fate::foreign:
      return "kept-other-installation";
    case fate::needsSystem:
      return "kept-machine-wide";
    case fate::failed:
      break;
  }
  return "failed";
}

std::string_view howName(placeEnd::how h) {
  switch (h) {
    case placeEnd::how::kept:
      return "kept";
    case placeEnd::how::othersKept:
      return "kept-another-users";
    case placeEnd::how::removed:
      return "removed";
    case placeEnd::how::notThere:
      return "not-there";
    case placeEnd::how::failed:
      break;
  }
  return "failed";
}

void writeRegistration(json::writer& w, const registrationReview& r) {
  w.key("registration");
  w.string(r.Where);
  w.key("browser");
  // The browser whose registration it is, which may differ from a chosen browser that merely reads
  // it.
  w.string(r.Registration.Owner->Name);
  w.key("scope");
  w.string(scopeName(r.Registration.Where));
}

void writePlace(json::writer& w, const hostPlace& place) {
  // The host's place is known by its manifest, as its program stays; a copy is known by its
  // program and the one origin it serves.
  if (place.ID.empty()) {
    w.key("manifest");
    w.string(showPath(place.Manifest));
    return;
  }
  w.key("program");
  w.string(showPath(place.Program));
  w.key("origin");
  w.string(originFor(place.ID));
}

// The member name of a list of removals: each registration and each place for which the
// predicates hold.
void writeRemovals(json::writer& w, std::string_view name, const uninstallPlan& plan,
                   const std::function<bool(std::size_t)>& registration,
                   const std::function<bool(std::size_t)>& place) {
  // The predicates get an index into the plan's registrations or places, never into the results,
  // which may be shorter. An empty list is still written as an array.
  w.key(name);
  w.beginArray();
  for (std::size_t i = 0; i < plan.Before.Registrations.size(); ++i)
    if (registration(i)) {
      w.beginObject();
      w.key("action");
      w.string("remove-registration");
      writeRegistration(w, plan.Before.Registrations[i]);
      w.endObject();
    }
  for (std::size_t i = 0; i < plan.Places.size(); ++i)
    if (place(i)) {
      w.beginObject();
      w.key("action");
      w.string(plan.Places[i].ID.empty() ? "remove-manifest" : "remove-copy");
      writePlace(w, plan.Places[i]);
      w.endObject();
    }
  w.endArray();
}

int sayAsJson(std::span<const leftover> cleared, const uninstallPlan& plan,
              const uninstallDone& done, std::ostream& out) {
  // Worked out first because the document begins with it.
  const int exit = findExit(plan, done);
  json::writer w;
  beginDocument(w, exit, cleared);
  writeRemovals(
      w, "planned", plan, [&](std::size_t i) { return plan.Fates[i] == fate::removed; },
      [&](std::size_t i) { return static_cast<bool>(plan.Unused[i]); });
  writeRemovals(
      w, "done", plan,
      [&](std::size_t i) {
        // Undone is asked first: removals that were taken back still stand as removed in Fates and
        // must not be listed as done. The bound covers a run that stopped early.
        return !done.Undone && i < done.Fates.size() && done.Fates[i] == fate::removed;
      },
      [&](std::size_t i) {
        // The bound alone is enough here, since a run that was taken back never reached the places
        // and left this list empty.
        return i < done.Places.size() && done.Places[i].How == placeEnd::how::removed;
      });
  writeFailed(w, listFailures(plan, done));
  w.key("registrations");
  w.beginArray();
  // After an undo the array stays empty, for the fates no longer describe what is there.
  for (std::size_t i = 0; !done.Undone && i < done.Fates.size(); ++i) {
    const registrationReview& r = plan.Before.Registrations[i];
    w.beginObject();
    writeRegistration(w, r);
    w.key("outcome");
    w.string(fateName(done.Fates[i]));
    if (done.Fates[i] != fate::absent) {
      w.key("text");
      w.string(describeFate(plan, r, done.Fates[i]));
    }
    w.endObject();
  }
  w.endArray();
  w.key("places");
  w.beginArray();
  // Runs over the outcomes, not the plan, so that a run that stopped before the places gives an
  // empty array. Each outcome has the index of its place in the plan.
  for (std::size_t i = 0; i < done.Places.size(); ++i) {
    w.beginObject();
    writePlace(w, plan.Places[i]);
    w.key("outcome");
    w.string(howName(done.Places[i].How));
    // Only a kept place needs a reason; for the others the outcome says it all, and a failure has
    // its text in "failed".
    if (done.Places[i].How == placeEnd::how::kept ||
        done.Places[i].How == placeEnd::how::othersKept) {
      w.key("text");
      w.string(describePlace(done.Places[i]));
    }
    w.endObject();
  }
  w.endArray();
  endDocument(w, out);
  return exit;
}

}  // namespace

int sayUninstalled(bool json, std::span<const leftover> cleared, const uninstallPlan& plan,
                   const uninstallDone& done, std::ostream& out, std::ostream& err) {
  // The JSON form does not get err: its failures are part of the document, so a caller has a
  // single stream to read.
  if (json) return sayAsJson(cleared, plan, done, out);
  return sayAsText(cleared, plan, done, out, err);
}

}  // namespace brenvale::registration
